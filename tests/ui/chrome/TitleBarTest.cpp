// The title bar: which of its points are caption and which client, its
// button layout at narrow widths, the menu items reaching their callbacks,
// and its colours after a theme change.
#include "UiTest.h"

#include "support/GuiSession.h"
#include "ui/chrome/TitleBarComponent.h"

using namespace tarvelo;
using namespace tarvelo::test;
using Kind = platform::WindowControlKind;

namespace
{
class TitleBarTest : public UiTest
{
protected:
    TitleBarComponent bar;
};
} // namespace

TEST_F (TitleBarTest, ButtonsTakeTheirWidthFromTheRightAndTheRestIsCaption)
{
    struct Case
    {
        int width;
        int close, maximise, minimise, settings;
    };
    // Each button takes up to 38 pixels of what is left, in the order close, maximise, minimise,
    // settings. At 100 the first two use 76, minimise gets the remaining 24 and settings nothing;
    // 152 is the narrowest bar that fits four full buttons.
    const Case cases[] = {
        { 1280, 38, 38, 38, 38 },
        { 152, 38, 38, 38, 38 },
        { 100, 38, 38, 24, 0 },
        { 30, 30, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        bar.setBounds (0, 0, c.width, 30);
        EXPECT_EQ (bar.getCloseButton().getWidth(), c.close) << c.width;
        EXPECT_EQ (bar.getMaximiseButton().getWidth(), c.maximise) << c.width;
        EXPECT_EQ (bar.getMinimiseButton().getWidth(), c.minimise) << c.width;
        EXPECT_EQ (bar.getSettingsButton().getWidth(), c.settings) << c.width;
        EXPECT_EQ (bar.getCloseButton().getRight(), c.width);
        EXPECT_EQ (bar.getCloseButton().getHeight(), 30);
        EXPECT_EQ (bar.getMenuBar().getWidth(), 0);
    }

    bar.setBounds (0, 0, 1280, 30);
    // The title runs from x = 34 up to the leftmost button at 1280 - 152 = 1128.
    EXPECT_EQ (bar.getTitleLabel().getBounds(), juce::Rectangle<int> (34, 1, 1280 - 152 - 34, 27));
    // The points sit on both sides of each border. The bar covers x from 0 up to but not including
    // 1280 and y likewise up to 30, so a point exactly on the right or bottom edge is already
    // outside and counts as client.
    const struct
    {
        juce::Point<float> point;
        Kind expected;
    } points[] = {
        { { 15.0f, 15.0f }, Kind::caption },        // the logo
        { { 60.0f, 12.0f }, Kind::caption },        // the title
        { { 1000.0f, 29.0f }, Kind::caption },      // the bottom row
        { { 1270.0f, 15.0f }, Kind::client },       // Close
        { { 1128.0f, 15.0f }, Kind::client },       // Application Settings, its left edge
        { { 1127.5f, 15.0f }, Kind::caption },      // just left of it
        { { 1280.0f, 15.0f }, Kind::client },       // right of the bar
        { { 500.0f, 30.0f }, Kind::client },        // below it
        { { -1.0f, 10.0f }, Kind::client },
    };
    for (const auto& p : points)
        EXPECT_EQ (bar.findControlAtPoint (p.point), p.expected) << p.point.toString();

    // Settings spans 1128 to 1166, so 1140 was client until the button was hidden. Hit testing has
    // to check visibility as well as bounds, or the window could not be dragged there.
    bar.getSettingsButton().setVisible (false);
    EXPECT_EQ (bar.findControlAtPoint ({ 1140.0f, 15.0f }), Kind::caption) << "a hidden button is caption";
}

TEST_F (TitleBarTest, MenuItemsRunTheirOwnCallbackAndOthersNothing)
{
    std::vector<int> ran;
    // The position in this array fixes the item id: the member at index 0 belongs to item 1 and
    // the one at index 11 to item 12. A callback added or moved here must keep step with the menu
    // ids.
    std::function<void()>* members[] = { &bar.onNewSet,           &bar.onOpenSet,           &bar.onSave,
                                         &bar.onSaveAs,           &bar.onImportPackage,     &bar.onExportSetPackage,
                                         &bar.onExportBankPackage, &bar.onExportBankCollection, &bar.onViewSetHistory,
                                         &bar.onRecentlyDeletedSets, &bar.onStorageCleanup, &bar.onRepairMissingMedia };
    for (int id = 1; id <= 12; ++id)
        *members[id - 1] = [&ran, id] { ran.push_back (id); };

    // Ids 0 and 13 lie just outside the valid range and must run nothing, so exactly twelve
    // entries are expected, in order.
    for (int id = 0; id <= 13; ++id)
        bar.menuItemSelected (id, 0);
    EXPECT_EQ (ran, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));

    // Calling an empty std::function throws, so the handler has to test the member before it calls
    // it.
    bar.onSave = nullptr;
    bar.menuItemSelected (3, 0); // an unset member does nothing
    EXPECT_EQ (ran.size(), 12u);

    EXPECT_TRUE (bar.getMenuBarNames().isEmpty()) << "the menu bar shows nothing even when visible";
    const auto packages = bar.getMenuForIndex (1, {});
    juce::StringArray texts;
    // Separators carry no text, so they are written as "-" to make the grouping part of the
    // comparison.
    for (juce::PopupMenu::MenuItemIterator it (packages); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : it.getItem().text);
    EXPECT_EQ (texts.joinIntoString ("|"), "Import Package|-|Export Set Package|Export Bank Package|Export Bank Collection");
    EXPECT_EQ (bar.getMenuForIndex (3, {}).getNumItems(), 0);
    EXPECT_GT (bar.getMenuWidth(), 100) << "the widest item text and 20";
}

TEST_F (TitleBarTest, WindowButtonsAndDoubleClickReachTheOwner)
{
    bar.setBounds (0, 0, 800, 30);
    juce::StringArray calls;
    bar.onSettingsClicked = [&] { calls.add ("settings"); };
    bar.onMinimiseClicked = [&] { calls.add ("minimise"); };
    bar.onMaximiseClicked = [&] { calls.add ("maximise"); };
    bar.onCloseClicked = [&] { calls.add ("close"); };
    for (auto* button : { &bar.getSettingsButton(), &bar.getMinimiseButton(), &bar.getMaximiseButton(),
                          &bar.getCloseButton() })
        button->triggerClick();
    // triggerClick only posts a message, so no callback has run yet when the loop above ends. The
    // message loop must run before the order can be compared.
    runMessageLoopUntil ([&] { return calls.size() == 4; });
    // A double click on the caption uses the maximise callback, which is why "maximise" appears a
    // second time at the end.
    bar.mouseDoubleClick (makeMouseEvent (bar, { 100.0f, 15.0f }));
    EXPECT_EQ (calls.joinIntoString (","), "settings,minimise,maximise,close,maximise");

    bar.setMaximised (true);
    EXPECT_EQ (bar.getMaximiseButton().iconId, 23);
    EXPECT_EQ (bar.getMaximiseButton().getTooltip(), "Restore Down");
    bar.setMaximised (false);
    EXPECT_EQ (bar.getMaximiseButton().iconId, 22);
    EXPECT_EQ (bar.getMaximiseButton().getTooltip(), "Maximise");
}

TEST_F (TitleBarTest, ThemeChangeRecoloursTitleIconsAndBackground)
{
    bar.setBounds (0, 0, 600, 30);
    ASSERT_TRUE (bar.hasLogo());
    for (const auto* theme : builtInThemes())
    {
        useTheme (*theme);
        // Refreshing the look-and-feel is not enough: the label and the icons hold colours of
        // their own, which the bar copies from the current theme. So the theme has to be made
        // current first.
        bar.refreshThemeColours();
        EXPECT_EQ (bar.getTitleLabel().findColour (juce::Label::textColourId), theme->titleBarText) << theme->id;
        EXPECT_EQ (*bar.getCloseButton().iconColour, theme->titleBarText);
        const auto image = paintComponent (bar);
        // x = 200 is right of the area searched for title text and left of the buttons, which
        // start at 600 - 152 = 448, so only background is expected there.
        EXPECT_TRUE (coloursClose (image.getPixelAt (200, 10), theme->titleBarBackground)) << theme->id;
        // Glyph edges are blended with the background, so pixels near the text colour are counted
        // instead of exact matches. The search starts at x = 34, where the title label begins.
        EXPECT_GT (countPixelsNear (image, theme->titleBarText, 40, { 34, 0, 100, 30 }), 10) << theme->id;
        savePicture (image, "chrome", "title-bar-" + shortName (*theme));
    }
}
