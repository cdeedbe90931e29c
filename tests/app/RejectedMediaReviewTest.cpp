// The rejected-media review view on its own: its texts, its buttons' rules
// and how it looks in a dark and a light theme.
#include "library/views/RejectedMediaReviewComponent.h"
#include "platform/PathText.h"
#include "ui/theme/Theme.h"

#include "support/GuiSession.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// Fixture for the review view, built directly without a window or an import behind it. The current
// theme is shared by the whole process, so it is set before each test and put back afterwards;
// otherwise the painting test would leave its second theme to whatever runs next.
class RejectedMediaReviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        builtInDarkTheme().makeCurrent();
    }
    void TearDown() override { builtInDarkTheme().makeCurrent(); }

    // Builds one entry per path, in the given order, with the last part of the path as its name.
    // Row numbers in the tests are therefore positions in this list.
    static std::vector<RejectedMediaEntry> entries (std::initializer_list<const char*> paths)
    {
        std::vector<RejectedMediaEntry> list;
        for (const auto* p : paths)
            list.push_back ({ platform::lastPathPart (p), p });
        return list;
    }
};
} // namespace

TEST_F (RejectedMediaReviewTest, TitleButtonsAndSelectionRules)
{
    RejectedMediaReviewComponent none ({});
    EXPECT_EQ (none.getTitleText(), "0 files couldn't be imported");
    EXPECT_FALSE (none.getReimportButton().isEnabled());
    // Clicks are posted as messages, so each triggerClick in this test is followed by a short run
    // of the message loop before its effect is checked. Select All on an empty list must leave
    // nothing selected.
    none.getSelectAllButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (none.getList().getNumSelectedRows(), 0);

    // Re-import Selected is enabled only while rows are selected.
    RejectedMediaReviewComponent one (entries ({ "/a/one.wav" }));
    // One file takes the singular; zero above takes the plural.
    EXPECT_EQ (one.getTitleText(), "1 file couldn't be imported");
    EXPECT_FALSE (one.getReimportButton().isEnabled());
    one.getList().selectRow (0);
    EXPECT_TRUE (one.getReimportButton().isEnabled());
    one.getList().deselectAllRows();
    EXPECT_FALSE (one.getReimportButton().isEnabled());

    RejectedMediaReviewComponent three (entries ({ "/a/one.wav", "/b/two.wav", "/c/three.wav" }));
    std::vector<std::vector<RejectedMediaEntry>> calls;
    int opened = 0;
    three.onReimport = [&] (const std::vector<RejectedMediaEntry>& selected) { calls.push_back (selected); };
    three.onOpenFolder = [&] { ++opened; };
    // Nothing selected: no call.
    three.getReimportButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (calls.empty());
    three.getOpenFolderButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (opened, 1);

    three.getList().selectRow (2);
    // The last argument keeps the row that is already selected, so rows 0 and 2 end up selected
    // together.
    three.getList().selectRow (0, false, false);
    three.getReimportButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // A single call carries the whole selection, in list order and not in the order of selecting:
    // row 2 was picked first, yet one.wav comes before three.wav.
    ASSERT_EQ (calls.size(), 1u);
    ASSERT_EQ (calls[0].size(), 2u);
    EXPECT_EQ (calls[0][0].path, "/a/one.wav");
    EXPECT_EQ (calls[0][1].path, "/c/three.wav");

    three.getList().deselectAllRows();
    EXPECT_FALSE (three.getReimportButton().isEnabled());
    three.getSelectAllButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (three.getList().getNumSelectedRows(), 3);
    EXPECT_TRUE (three.getReimportButton().isEnabled());
}

TEST_F (RejectedMediaReviewTest, PaintedInTwoThemes)
{
    // The loop takes the dark theme and the second built-in one by pointer, so neither is copied.
    for (const auto* theme : { &builtInDarkTheme(), builtInThemes()[1] })
    {
        // Made current before the view is built, so the view never sees the previous theme.
        theme->makeCurrent();
        RejectedMediaReviewComponent view (entries ({ "/media/Show/broken take.wav", "/media/Show/half a file.wav",
                                                      "C:\\Show\\nan.wav" }));
        // Puts a selected row and an enabled Re-import button into the picture.
        view.getList().selectRow (1);
        const auto image = test::paintComponent (view);
        // The test sets no size, so the view has to take its initial one by itself.
        ASSERT_EQ (image.getWidth(), RejectedMediaReviewComponent::initialWidth);
        ASSERT_EQ (image.getHeight(), RejectedMediaReviewComponent::initialHeight);
        // The background is the theme's bar colour; the Select All button sits top right.
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (3, 3), theme->colour (ThemeColourIndex::barBackground)));
        // In a view 720 wide, a margin of 14 and a width of 90 put the left edge at 616.
        EXPECT_EQ (view.getSelectAllButton().getBounds(), juce::Rectangle<int> (720 - 14 - 90, 14, 90, 28));
        // The same column at the bottom: 440 - 14 - 32 gives a top edge of 394.
        EXPECT_EQ (view.getCloseButton().getBounds(), juce::Rectangle<int> (720 - 14 - 90, 440 - 14 - 32, 90, 32));
        // Ends at 484, which leaves 120 pixels with a gap of 6 on either side before the Close
        // button at 616.
        EXPECT_EQ (view.getReimportButton().getRight(), 720 - 14 - 90 - 6 - 120 - 6);
        // The theme's id in the name keeps the second picture from overwriting the first.
        test::savePicture (image, "rejected-media", "review-" + theme->id);
    }
}
