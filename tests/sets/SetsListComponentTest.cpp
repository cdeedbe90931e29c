/*
 * Drives a SetsListComponent with made-up mouse events and checks what it reports through its
 * callbacks, what its menu and rename editor offer, and which pixels it paints. The fixture wires
 * the reorder, click and rename callbacks to string lists, so a test acts on the list and then
 * compares the collected text. Rows come from rowsProvider, or from a scan of setsFolder and
 * draftsFolder when no provider is set, and the tests call refresh() after changing that source.
 * The last test joins the list to a SetsRegistry whose file cannot be read.
 */
#include "sets/SetsListComponent.h"
#include "sets/SetsRegistry.h"
#include "support/TestEnvironment.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using Row = SetsListComponent::Row;

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return test::makeMouseEvent (c, at.toFloat(), mods);
}

// Built from the component's own constants, so a click aimed through it still hits the middle of
// the row if the inset or the row height changes. Rows count from 0.
int rowCentre (int row)
{
    return SetsListComponent::topInset + SetsListComponent::rowHeight * row + SetsListComponent::rowHeight / 2;
}

class SetsListComponentTest : public test::UiTest
{
protected:
    std::unique_ptr<SetsListComponent> list; // made once the GUI session is up
    juce::StringArray reorders;
    juce::StringArray clicks;
    juce::StringArray renames;

    void SetUp() override
    {
        UiTest::SetUp();
        list = std::make_unique<SetsListComponent>();
        // The callback carries the full new order, not just the moved id, so one drag adds one
        // entry such as "a,c,b,d".
        list->onReorder = [this] (const juce::StringArray& ids) { reorders.add (ids.joinIntoString (",")); };
        list->onSetClicked = [this] (const juce::File& f) { clicks.add (f.getFileNameWithoutExtension()); };
        list->onRenameSet = [this] (const juce::File& f, const juce::String& name)
        { renames.add (f.getFileNameWithoutExtension() + "=" + name); };
    }

    // Mirrors SetUp(): the component has to be gone before the base class takes its own set-up
    // down.
    void TearDown() override
    {
        list.reset();
        UiTest::TearDown();
    }

    void useRows (std::vector<Row> rows)
    {
        // The rows are captured by value, so a later refresh() gives the same rows again, whatever
        // a test has reported through the callbacks since.
        list->rowsProvider = [rows] { return rows; };
        list->refresh();
        // The height is asked for after refresh(), with the new rows in place. The width of 320 is
        // a fixed point: the rename test works out its expected bounds from it.
        list->setSize (320, list->preferredHeight());
    }

    // Row "b", for example, has the file /sets/b.tarvelo, the name "Set b" and the id "b". The
    // files are not created; these rows only need their paths.
    static std::vector<Row> fourRows()
    {
        std::vector<Row> rows;
        for (auto* id : { "a", "b", "c", "d" })
            rows.push_back (Row { juce::File ("/sets/" + juce::String (id) + ".tarvelo"), juce::String ("Set ") + id, id });
        return rows;
    }

    // Sends a whole gesture: press in the middle of fromRow, one move, and release at the same
    // point as the move. x = 120 lies in the text area, clear of the pin area at x = 20 and the
    // gear area at the right edge, so only the vertical movement decides the outcome.
    void drag (int fromRow, int toY)
    {
        const juce::Point<int> start (120, rowCentre (fromRow));
        list->mouseDown (mouseAt (*list, start));
        list->mouseDrag (mouseAt (*list, { 120, toY }));
        list->mouseUp (mouseAt (*list, { 120, toY }));
    }
};

TEST_F (SetsListComponentTest, DraggingReordersOnlyWhenThePositionChanges)
{
    useRows (fourRows());
    struct Case
    {
        int fromRow, toY;
        const char* order; // "" = no callback
    };
    const Case cases[] = {
        { 2, 50, "a,c,b,d" },   // third row into the slot between first and second
        { 2, 99, "" },          // the slot directly above itself
        { 2, 140, "" },         // the slot directly below itself
        { 0, 500, "b,c,d,a" },  // past the end
        { 3, 0, "d,a,b,c" },    // above the top
        { 1, rowCentre (1) + 4, "" }, // 4 pixels: a click, not a drag
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fromRow) + " -> y " + juce::String (c.toY));
        reorders.clear();
        clicks.clear();
        drag (c.fromRow, c.toY);
        EXPECT_EQ (reorders.joinIntoString ("|"), juce::String (c.order));
        // Only the last case ends 4 pixels from where it began. A longer drag must not open the
        // set, even when it ends in the row's own slot and reports no reorder.
        const bool isClick = c.toY == rowCentre (c.fromRow) + 4;
        EXPECT_EQ (clicks.size(), isClick ? 1 : 0);
    }
    // With 4 rows and row 2 dragged, slot 1 gives position 1. Slots 2 and 3 are the edges of the
    // dragged row itself, so nothing would move and the answer is -1. An empty list gives -1 too.
    EXPECT_EQ (SetsListComponent::dropTargetPosition (4, 2, 1), 1);
    EXPECT_EQ (SetsListComponent::dropTargetPosition (4, 2, 2), -1);
    EXPECT_EQ (SetsListComponent::dropTargetPosition (4, 2, 3), -1);
    EXPECT_EQ (SetsListComponent::dropTargetPosition (0, 0, 0), -1);
}

TEST_F (SetsListComponentTest, PinGearAndEmptyIdRowsReportTheRightThing)
{
    auto rows = fourRows();
    // Three variants for the same click at x = 20: row 0 is a plain row, row 1 has no id and row 2
    // starts out pinned.
    rows[1].stableSetId = "";
    rows[2].isPinned = true;
    useRows (rows);
    juce::StringArray pins, settings;
    // The flag is the state being asked for, not the present one: unpinned row "a" reports "a+"
    // and pinned row "c" reports "c-".
    list->onPinToggled = [&pins] (const juce::String& id, bool pinned) { pins.add (id + (pinned ? "+" : "-")); };
    list->onSetSettings = [&settings] (const juce::File& f) { settings.add (f.getFileNameWithoutExtension()); };

    for (const int row : { 0, 1, 2 })
    {
        list->mouseDown (mouseAt (*list, { 20, rowCentre (row) }));
        list->mouseUp (mouseAt (*list, { 20, rowCentre (row) }));
    }
    list->mouseDown (mouseAt (*list, { list->getWidth() - 10, rowCentre (3) }));
    list->mouseUp (mouseAt (*list, { list->getWidth() - 10, rowCentre (3) }));

    EXPECT_EQ (pins.joinIntoString (","), "a+,c-");
    EXPECT_EQ (clicks.joinIntoString (","), "b"); // a row without an id cannot be pinned: its pin area opens it
    EXPECT_EQ (settings.joinIntoString (","), "d");
    // y = 3 falls in the inset above the first row, so no row is hit.
    EXPECT_EQ (list->rowAt ({ 10, 3 }), -1);
    EXPECT_EQ (list->rowAt ({ 10, rowCentre (3) }), 3);
}

TEST_F (SetsListComponentTest, InlineRenameOnlyForTheCurrentSetAndOnlyWithANewName)
{
    useRows (fourRows());
    list->currentSetFile = juce::File ("/sets/b.tarvelo");
    list->onSetSettings = [] (const juce::File&) {}; // the gear shows

    // A double click arrives as press, release and then the double-click call. The first two go
    // through the ordinary click handling as well, which is why clicks is not checked in this
    // test.
    auto doubleClick = [this] (juce::Point<int> at)
    {
        list->mouseDown (mouseAt (*list, at));
        list->mouseUp (mouseAt (*list, at));
        list->mouseDoubleClick (mouseAt (*list, at));
    };

    doubleClick ({ 120, rowCentre (0) });
    EXPECT_FALSE (list->isRenaming());
    doubleClick ({ 20, rowCentre (1) }); // pin area
    EXPECT_FALSE (list->isRenaming());
    doubleClick ({ list->getWidth() - 10, rowCentre (1) }); // gear area
    EXPECT_FALSE (list->isRenaming());
    doubleClick ({ 120, rowCentre (1) });
    ASSERT_TRUE (list->isRenaming());
    EXPECT_EQ (list->getRenameEditor()->getText(), "Set b");
    // This is the text area of row 1: it starts at x = 40 and is 226 wide, so it ends at 266 and
    // leaves 54 pixels at the right for the marker and the gear.
    EXPECT_EQ (list->getRenameEditor()->getBounds(), juce::Rectangle<int> (40, 44 + 12, 320 - 94, 32));

    // Blank text, the same name, and the same name with spaces round it each close the editor
    // without a callback. The last one shows that the text is trimmed before it is compared with
    // the old name.
    for (auto* typed : { "   ", "Set b", "  Set b  " })
    {
        list->startInlineRename (1);
        // The false argument stops the editor from sending a text-change message, so only the
        // commit below acts on the text.
        list->getRenameEditor()->setText (typed, false);
        list->commitInlineRename (1);
        EXPECT_FALSE (list->isRenaming());
    }
    EXPECT_TRUE (renames.isEmpty());

    list->startInlineRename (1);
    list->getRenameEditor()->setText ("  Late show ", false);
    list->commitInlineRename (1);
    EXPECT_EQ (renames.joinIntoString (","), "b=Late show");

    // The provider still returns "Set b", so the rename can start again from the old name; the
    // component leaves storing the new one to the callback's owner.
    list->startInlineRename (1);
    list->refresh(); // ends the rename without a callback
    EXPECT_FALSE (list->isRenaming());
    EXPECT_EQ (renames.size(), 1);

    list->onRenameSet = nullptr; // nobody to rename it: no editor
    doubleClick ({ 120, rowCentre (1) });
    EXPECT_FALSE (list->isRenaming());
}

TEST_F (SetsListComponentTest, ContextMenuOffersPackageItemsOnlyForTheCurrentSet)
{
    useRows (fourRows());
    list->currentSetFile = juce::File ("/sets/c.tarvelo");
    const auto file = [] (const juce::File&) {};
    list->onNewSet = [] {};
    list->onSetSettings = file;
    list->onDuplicateSet = file;
    list->onImportSetPackage = file;
    list->onExportSetPackage = file;

    auto enabledItems = [this] (int row)
    {
        juce::StringArray items;
        // Kept in a local because the iterator refers to the menu's items, so the menu must
        // outlive the loop.
        auto menu = list->buildSetContextMenu (row);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // Separators carry item ID 0 and are skipped, as are disabled items. The result
            // follows the order in the menu, not the order of the IDs.
            if (item.isSectionHeader)
                items.add ("[" + item.text + "]");
            else if (item.itemID != 0 && item.isEnabled)
                items.add (juce::String (item.itemID));
        }
        return items.joinIntoString (",");
    };
    // Row 2 is the current set, so it gains 3, 4 and 5 and loses 1, the item that opens a set. Row
    // 0 is the other way round. Row 7 does not exist and yields nothing, not even the section
    // header.
    EXPECT_EQ (enabledItems (2), "[SET],6,2,3,4,5");
    EXPECT_EQ (enabledItems (0), "[SET],6,1,2");
    EXPECT_EQ (enabledItems (7), "");

    // An action its owner has not wired is not offered.
    list->onSetSettings = nullptr;
    list->onImportSetPackage = nullptr;
    list->onExportSetPackage = nullptr;
    // Without the settings, import and export callbacks 2, 4 and 5 go. The duplicate item, 3,
    // stays because onDuplicateSet is still wired.
    EXPECT_EQ (enabledItems (2), "[SET],6,3");

    // "New Set as Draft" follows "New Set" once its owner wires it.
    list->onNewSetAsDraft = [] {};
    EXPECT_EQ (enabledItems (0), "[SET],6,7,1");
    auto menu = list->buildSetContextMenu (0);
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);
    EXPECT_TRUE (texts.joinIntoString ("|").contains ("New Set|New Set as Draft|Open Set")) << texts.joinIntoString ("|");
}

TEST_F (SetsListComponentTest, FolderScanWithoutAProviderListsSetsAndDraftsByName)
{
    test::TempDir dir;
    const auto sets = dir.file ("sets");
    const auto drafts = dir.file ("drafts");
    sets.createDirectory();
    drafts.createDirectory();
    // Only beta and Alpha may be listed: the filter below rejects hidden.tarvelo, and notes.txt
    // has the wrong extension. The file put into "sub" further down checks that the scan does not
    // enter subfolders.
    for (auto* name : { "beta.tarvelo", "Alpha.tarvelo", "hidden.tarvelo", "notes.txt" })
        sets.getChildFile (name).replaceWithText ("x");
    drafts.getChildFile ("0f3a.tarvelo").replaceWithText ("x");
    sets.getChildFile ("sub").createDirectory();
    sets.getChildFile ("sub/deep.tarvelo").replaceWithText ("x");

    list->setsFolder = sets;
    list->draftsFolder = drafts;
    list->fileFilter = [] (const juce::File& f) { return f.getFileName() != "hidden.tarvelo"; };
    list->rowIdentity = [] (const juce::File& f) -> SetsListComponent::RowIdentity
    {
        if (f.getFileName() == "0f3a.tarvelo")
            return { "Draft show", "draft-id" };
        // An empty name makes the list fall back on the file name without its extension, here
        // "Alpha" and "beta".
        return { {}, "id-" + f.getFileNameWithoutExtension() };
    };
    int changes = 0;
    list->onRowsChanged = [&changes] { ++changes; };
    list->refresh();

    const auto& rows = list->getRows();
    ASSERT_EQ (rows.size(), 3u);
    // By bare character codes "Draft show" would come before "beta", since capitals sort first;
    // the expected order has it last.
    EXPECT_EQ (rows[0].displayName, "Alpha");
    EXPECT_EQ (rows[1].displayName, "beta");
    EXPECT_EQ (rows[2].displayName, "Draft show");
    EXPECT_EQ (rows[0].stableSetId, "id-Alpha");
    EXPECT_FALSE (rows[1].isDraft);
    EXPECT_TRUE (rows[2].isDraft);
    EXPECT_EQ (changes, 1);

    // Drafts kept in the Sets folder itself are scanned once and marked by folder.
    list->draftsFolder = sets;
    list->fileFilter = nullptr;
    list->refresh();
    // Three rows, not six: Alpha, beta and hidden, which is let in now that the filter is gone.
    // Scanning the shared folder twice would list each of them double.
    EXPECT_EQ (list->getRows().size(), 3u);
    EXPECT_TRUE (list->getRows()[0].isDraft);
}

TEST_F (SetsListComponentTest, PictureWithPlayingPinnedDraftAndMissingRows)
{
    // The three flags are draft, missing and pinned, in that order.
    std::vector<Row> rows = {
        { juce::File ("/sets/evening.tarvelo"), "Evening News", "evening", false, false, true },
        { juce::File ("/sets/drive.tarvelo"), "Drive Time", "drive", false, false, false },
        { juce::File ("/drafts/6b1e.tarvelo"), "Untitled Set 3", "draft", true, false, false },
        { juce::File ("/gone/morning.tarvelo"), "Morning Show (moved)", "morning", false, true, false },
    };
    useRows (rows);
    list->currentSetFile = juce::File ("/sets/drive.tarvelo");
    list->setMarkedSetPaths ({ juce::File ("/sets/drive.tarvelo").getFullPathName() });

    const auto image = test::paintComponent (*list, currentTheme().panelBackground);
    const auto saved = test::savePicture (image, "sets", "sets-list");
    EXPECT_TRUE (saved.existsAsFile());

    const auto& theme = currentTheme();
    const int w = list->getWidth();
    auto markerArea = [w] (int row) { return juce::Rectangle<int> (w - 53, rowCentre (row) - 6, 16, 13); };
    // The expected colour is mixed in painting order: the panel background, the current row's
    // accent at 16 per cent, then the marker's green at 90 per cent. The plain theme colour would
    // not match the blended pixels as closely.
    const auto marker = test::composited (test::composited (theme.panelBackground, theme.accent.withAlpha (0.16f)),
                                          theme.success.withAlpha (0.9f));
    EXPECT_GT (test::countPixelsNear (image, marker, 24, markerArea (1)), 10);
    EXPECT_EQ (test::countPixelsNear (image, theme.success, 60, markerArea (0)), 0);
    // The current row's accent bar, and none on the others.
    EXPECT_TRUE (test::coloursClose (image.getPixelAt (1, rowCentre (1)), theme.accent, 4));
    EXPECT_FALSE (test::coloursClose (image.getPixelAt (1, rowCentre (2)), theme.accent, 40));
    // The draft and missing rows carry a tag in the muted colour at the end of their text area.
    for (const int row : { 2, 3 })
    {
        // The text area ends at 40 + 226 = 266 for a width of 320, so its last 40 pixels start at
        // x = 226.
        const juce::Rectangle<int> tag (40 + (w - 94) - 40, rowCentre (row) - 12, 40, 24);
        EXPECT_GT (test::countPixelsNear (image, theme.textMuted, 40, tag), 5) << row;
    }

    list->setMarkedSetPaths ({});
    list->rowsProvider = [] { return std::vector<Row> {}; };
    list->refresh();
    list->setSize (320, 160);
    test::savePicture (test::paintComponent (*list, theme.panelBackground), "sets", "sets-list-empty");
}

// A Sets registry that could not be opened at start-up: the operator is told
// once, with the file and SQLite's reason, and the empty list says it could
// not be read instead of offering Save As, until the registry opens again.
TEST_F (SetsListComponentTest, AnUnreadableRegistryIsToldOnceAndTheEmptyListSaysSo)
{
    test::TempDir dir;
    const auto dbFile = dir.file ("sets.db");
    const juce::String text ("this is not a database, only some text in its place");
    ASSERT_TRUE (dbFile.replaceWithText (text));
    SetsRegistry registry;
    ASSERT_FALSE (registry.open (dbFile));
    list->rowsProvider = [] { return std::vector<Row> {}; };
    list->refresh();
    list->setSize (320, 200);
    // The failed open() alone changes nothing here. The list shows its usual text until
    // reportSetsRegistryOpenFailure() ties it to the registry.
    EXPECT_EQ (list->emptyText(), "No sets found.\n\nUse Save As to create one.");

    juce::StringArray notices;
    reportSetsRegistryOpenFailure (registry, *list, [&] (const juce::String& t) { notices.add (t); });
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "The Set list could not be read (file is not a database): \"" + dbFile.getFullPathName()
                               + "\" was left as it is; the program goes on without the Set list.");
    // The list gives only the file name, while the notice above gives the full path.
    EXPECT_EQ (list->emptyText(), "The Set list could not be read.\n\nsets.db: file is not a database");
    test::savePicture (test::paintComponent (*list, currentTheme().panelBackground), "sets", "sets-list-unreadable");
    EXPECT_EQ (dbFile.loadFileAsString(), text);

    ASSERT_TRUE (dbFile.deleteFile());
    ASSERT_TRUE (registry.open (dbFile)) << registry.lastError();
    // No refresh() comes in between: the text follows the registry's present state, so a
    // successful open() is enough to bring the usual wording back.
    EXPECT_EQ (list->emptyText(), "No sets found.\n\nUse Save As to create one.");
    list.reset(); // before the registry its text reads
}

} // namespace
} // namespace tarvelo
