// The inherited audio rows of the cue pad editor: where the slider starts,
// when the pad counts as overriding its Bank, and the double-click back.
#include "UiTest.h"
#include "ui/editor/AudioAxisRow.h"

#include <limits>

using namespace tarvelo;
using cart_editor_detail::AudioAxisRow;

namespace
{
class AudioAxisRowTest : public test::UiTest
{
};
} // namespace

TEST_F (AudioAxisRowTest, StartsAtWhatThePadPlaysAndOverridesOnlyOffTheInheritedValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        int mode;
        double own, inherited;
        double value;
        int overridden;
    } cases[] = {
        { 0, -6.0, 3.0, 3.0, 0 },     // inherits: the Bank's value
        { 1, -6.0, 3.0, -6.0, 1 },    // its own value
        { 1, 3.0, 3.0, 3.0, 0 },      // an override equal to the Bank's is none
        { 1, 20.0, 0.0, 12.0, 1 },    // clamped to the range
        { 1, -80.0, -80.0, -60.0, 0 },
        { 1, -6.04, 0.0, -6.0, 1 },   // onto the 0.1 dB grid
        { 1, nan, -3.0, 0.0, 1 },     // not a number plays as 0 dB
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.own) + " " + juce::String (c.inherited));
        AudioAxisRow row ("Volume", -60.0, 12.0, 0.1, " dB");
        int changes = 0;
        row.onChange = [&] { ++changes; };
        row.setValues (c.mode, c.own, c.inherited);
        EXPECT_NEAR (row.value, c.value, 1e-9);
        EXPECT_EQ (row.overridden, c.overridden);
        EXPECT_EQ (row.getStatusText(), c.overridden == 1 ? "Cue override" : "Inherited from Bank");
        EXPECT_EQ (changes, 0) << "setting values notifies no one";
    }

    // Moved off and back onto the inherited value by the operator.
    AudioAxisRow fade ("Fade Out", 0.0, 5000.0, 1.0, " ms");
    int changes = 0;
    fade.onChange = [&] { ++changes; };
    fade.setValues (0, 0.0, 250.0);
    fade.getSlider().setValue (400.0, juce::sendNotificationSync);
    EXPECT_EQ (fade.overridden, 1);
    fade.getSlider().setValue (250.0, juce::sendNotificationSync);
    EXPECT_EQ (fade.overridden, 0);
    EXPECT_EQ (changes, 2);
    EXPECT_DOUBLE_EQ (fade.getSlider().getDoubleClickReturnValue(), 250.0);

    // Narrow rows put the status under the title.
    EXPECT_TRUE (AudioAxisRow::isNarrow (60));
    EXPECT_FALSE (AudioAxisRow::isNarrow (400));
}
