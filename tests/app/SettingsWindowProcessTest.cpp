// The Application Settings window in the real program under Xvfb, driven by
// X events: the title bar's settings button opens it (one window, however
// often it is clicked), and a theme card on its Appearance page repaints the
// main window at once and stores the choice in the settings file; Escape
// closes it.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/AppPaths.h"
#include "settings/SettingsKeys.h"
#include "settings/views/SettingsView.h"
#include "ui/theme/Theme.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The stored value of a key in the program's settings file, read fresh.
juce::String storedSetting (const juce::String& key)
{
    const auto xml = juce::XmlDocument::parse (app::appDataRoot().getChildFile ("Tarvelo.settings"));
    if (xml == nullptr)
        return {};
    for (auto* value : xml->getChildIterator())
        if (value->getStringAttribute ("name") == key)
            return value->getStringAttribute ("val");
    return {};
}

juce::Colour screenPixel (const juce::File& png, juce::Point<int> at)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    return image.isValid() ? image.getPixelAt (at.x, at.y) : juce::Colour();
}

bool isSettingsWindow (const TopLevelWindow& w)
{
    return w.name == "Application Settings";
}
} // namespace

TEST (SettingsWindowProcessTest, TheSettingsButtonOpensOneWindowAndAThemeCardRepaintsAndStores)
{
    if (const auto missing = ProgramUnderTest::missingTools (false, { "xdotool" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    // From the default theme, with a log of this run only.
    app::appDataRoot().getChildFile ("Tarvelo.settings").deleteFile();
    isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    ASSERT_TRUE (program.start());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    // The title bar's buttons, 38 wide each from the right: close, maximise,
    // minimise, settings.
    const auto frame = ProgramUnderTest::boundsOf (*main);
    const auto& light = findThemeById ("tarvelo.theme.light");
    const juce::Point<int> titleBarSpot (frame.getX() + frame.getWidth() / 2 - 100, frame.getY() + 3);
    EXPECT_NE (screenPixel (program.screenshot ("settings-window-before.png"), titleBarSpot).getARGB(),
               light.titleBarBackground.withAlpha (1.0f).getARGB());
    const juce::Point<int> settingsButton (frame.getRight() - 4 * 38 + 19, frame.getY() + 15);
    ASSERT_TRUE (program.click (settingsButton));
    const auto window = program.waitForWindow (isSettingsWindow);
    ASSERT_TRUE (window.has_value()) << program.log();
    program.screenshot ("settings-window-open.png");

    // A second click brings the same window forward and adds none.
    ASSERT_TRUE (program.click (settingsButton));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.findWindow (isSettingsWindow).has_value(); }));
    int settingsWindows = 0;
    for (const auto& w : listTopLevelWindows (program.displayName(), program.process().pid()))
        settingsWindows += w.viewable && isSettingsWindow (w) ? 1 : 0;
    EXPECT_EQ (settingsWindows, 1);

    // The Appearance tab (third row of the tab list, after Audio and
    // Instance), then the card of Broadcast Light (second card of the first
    // row of three).
    const juce::Point<int> origin (window->x, window->y);
    ASSERT_TRUE (program.click (origin + juce::Point<int> (80, 2 * SettingsView::TabList::rowHeight + 17)));
    const int work = 900 - SettingsView::tabColumnWidth - 32;
    const int cardWidth = (work - 24) / 3;
    const int cardHeight = juce::roundToInt (cardWidth * 0.8);
    const juce::Point<int> lightCard (SettingsView::tabColumnWidth + 16 + cardWidth + 12 + cardWidth / 2,
                                      16 + 20 + 8 + cardHeight / 2);
    ASSERT_TRUE (program.click (origin + lightCard));

    EXPECT_TRUE (pollProgramUntil ([&] { return storedSetting (settings_key::themeId) == light.id; }))
        << storedSetting (settings_key::themeId).toStdString();
    // The main window's title bar, clear of its text and buttons, in the
    // new theme's colour.
    juce::Colour seen;
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        seen = screenPixel (program.screenshot ("settings-window-light-theme.png"), titleBarSpot);
        return seen.getARGB() == light.titleBarBackground.withAlpha (1.0f).getARGB();
    })) << seen.toDisplayString (true) << " expected " << light.titleBarBackground.toDisplayString (true);

    // Escape closes the window. Without a window manager nothing gives a new
    // window the X focus: it is given to the settings window directly.
    ASSERT_TRUE (program.xdotool ({ "windowfocus", std::to_string (window->id) }));
    ASSERT_TRUE (program.xdotool ({ "key", "Escape" }));
    EXPECT_TRUE (pollProgramUntil ([&] { return ! program.findWindow (isSettingsWindow).has_value(); }))
        << "the settings window is still open after Escape";
}
