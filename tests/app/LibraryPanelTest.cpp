// The Media Library panel and its two lists over a real media library: the
// selection model, the rows and their texts, pointer and key handling, menus,
// drag payloads, folder layout and reordering, drop targets, and how the
// panel looks in every built-in theme.
#include "library/MediaLibrary.h"
#include "library/views/FolderShowing.h"
#include "library/views/LibraryWidgetComponent.h"
#include "library/views/RowSelection.h"
#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ConfirmDialog.h"

#include "library/LibraryTestSupport.h"
#include "support/GuiSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarvelo;
using library_widget_detail::FileListView;
using library_widget_detail::FolderListView;
using ::testing::ElementsAre;
using Mods = juce::ModifierKeys;

namespace
{

// Copies the selected rows into a vector so that a failed comparison prints them and the expected
// value can be a plain brace list. The order is the one the selection iterates in, so a row out of
// order fails as well.
std::vector<int> rowsOf (const RowSelection& s) { return { s.rows.begin(), s.rows.end() }; }
// ElementsAre wants an STL-style container, so the strings are copied out of the juce::StringArray
// before they are matched.
std::vector<juce::String> vec (const juce::StringArray& a) { return { a.begin(), a.end() }; }

// Stands in for the main component: owns the drag controller.
class DragHost final : public juce::Component, public TarveloDragHost
{
public:
    TarveloDragController& getDragController() override { return controller; }
    // Public so that a test can end a drag itself; the press and drag test does so between its
    // rounds.
    TarveloDragController controller;
};

// One row for addAssets(). The texts are pasted between single quotes in an SQL statement without
// escaping, so they must not contain an apostrophe.
struct TestAsset
{
    const char* id;
    const char* title;
    const char* filename;
    const char* codec;
    int durationMs;
};

class LibraryPanelTest : public ::testing::Test
{
protected:
    // The order matters: the GUI session has to exist before anything touches a look and feel, and
    // the library is opened last. A failed ASSERT here skips the test body but not TearDown(),
    // which therefore has to cope with a look and feel that was never created.
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        builtInDarkTheme().makeCurrent();
        lookAndFeel = std::make_unique<TarveloLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        ASSERT_TRUE (library.open (root.getFile()));
    }

    // JUCE does not own the default look and feel, so the global pointer is cleared before the
    // object behind it is destroyed. The current theme is global too; setting the dark one again
    // keeps a test that stopped halfway through the themes from handing its theme to the next.
    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        builtInDarkTheme().makeCurrent();
    }

    juce::File db() const { return root.getFile().getChildFile ("media.db"); }

    // Writes the rows straight into the database file, behind the library's back, and then has the
    // library read them again. An ASSERT in here leaves just this function, so the calling test
    // goes on with whatever rows were written.
    void addAssets (std::initializer_list<TestAsset> assets)
    {
        // Counts the seconds of the import time, giving the assets of one call distinct times in
        // the order they are listed. It is appended after a fixed "0", so one call can take ten
        // assets at most: the eleventh would produce "010". A second call starts at zero again.
        int n = 0;
        for (const auto& a : assets)
        {
            // The source paths point below /media, where no test creates a file. For
            // "big_kick_01.wav" both the original path and the path key become
            // "/media/big_kick_01.wav", and the parent folder is the same for the whole table.
            const auto sql = juce::String ("INSERT INTO media_assets (id, title, original_filename, original_source_path, "
                                           "duration_ms, codec, date_imported, parent_folder_path, source_path_key) VALUES ('")
                             + a.id + "', '" + a.title + "', '" + a.filename + "', '/media/" + a.filename + "', "
                             + juce::String (a.durationMs) + ", '" + a.codec + "', '2026-03-01T10:00:0"
                             + juce::String (n++) + ".000Z', '/media', '/media/" + a.filename + "');";
            ASSERT_TRUE (test::sqliteRun (db(), sql)) << sql;
        }
        ASSERT_TRUE (library.reloadAssets());
    }

    // The tests count on this order: a1 to a5 are rows 0 to 4 of the unfiltered list. "kick" is in
    // the title and file name of a1 but just in the file name of a2. Rows 0 and 1 are the two wav
    // badges and row 2 the one mp3 badge that the painting test looks for, and a4 has no duration.
    void addKickTable()
    {
        addAssets ({ { "a1", "Big Kick 01", "big_kick_01.wav", "wav", 3000 },
                     { "a2", "Intro", "kick_intro.wav", "wav", 59999 },
                     { "a3", "Snare Roll", "snare.mp3", "mp3", 60000 },
                     { "a4", "Pad Wash", "pad.flac", "flac", 0 },
                     { "a5", "Outro", "outro.m4a", "m4a", 187000 } });
    }

    // The names in the order the library lists them, so a comparison checks the sequence as well
    // as the contents.
    juce::StringArray folderNames()
    {
        juce::StringArray names;
        for (const auto& f : library.listLibraryFolders())
            names.add (f.folderName);
        return names;
    }

    std::unique_ptr<TarveloLookAndFeel> lookAndFeel;
    // Declared before the library and so destroyed after it: the library is gone by the time its
    // folder is deleted from disk.
    juce::TemporaryFile root { "lib" };
    MediaLibrary library;
};

} // namespace

//==============================================================================
TEST (RowSelectionTest, GesturesAndArrowKeys)
{
    // One gesture and the state expected right after it. The steps of one case run in order on the
    // same selection, so a later step starts from what the earlier one left.
    struct Step { const char* what; std::function<void (RowSelection&)> act; std::vector<int> rows; int anchor, lead; };
    // Arguments of moveLead() are the direction, the number of rows and whether Shift is held.
    // With no lead yet, up starts at the last row (4 of 5) and down at row 0. Shift moves the lead
    // and leaves the anchor: from row 3, two steps up give lead 2, then 1, and the rows from 1 to
    // 3. Toggling the last selected row off empties the rows but keeps anchor and lead on it,
    // whereas an empty list resets both to -1.
    const std::vector<std::vector<Step>> cases = {
        { { "shift-click without anchor", [] (RowSelection& s) { s.extendTo (3); }, { 3 }, 3, 3 } },
        { { "up after rebuild", [] (RowSelection& s) { s.moveLead (-1, 5, false); }, { 4 }, 4, 4 } },
        { { "down after rebuild", [] (RowSelection& s) { s.moveLead (1, 5, false); }, { 0 }, 0, 0 } },
        { { "down on last", [] (RowSelection& s) { s.selectOnly (4); s.moveLead (1, 5, false); }, { 4 }, 4, 4 },
          { "shift-down on last", [] (RowSelection& s) { s.moveLead (1, 5, true); }, { 4 }, 4, 4 } },
        { { "select 3", [] (RowSelection& s) { s.selectOnly (3); }, { 3 }, 3, 3 },
          { "shift-up", [] (RowSelection& s) { s.moveLead (-1, 5, true); }, { 2, 3 }, 3, 2 },
          { "shift-up", [] (RowSelection& s) { s.moveLead (-1, 5, true); }, { 1, 2, 3 }, 3, 1 } },
        { { "ctrl-click the only row", [] (RowSelection& s) { s.selectOnly (2); s.toggle (2); }, {}, 2, 2 } },
        { { "select all of none", [] (RowSelection& s) { s.selectOnly (2); s.selectAll (0); }, {}, -1, -1 } },
        { { "select all", [] (RowSelection& s) { s.selectAll (3); }, { 0, 1, 2 }, 0, 2 } },
        { { "shift-click range", [] (RowSelection& s) { s.selectOnly (5); s.extendTo (2); }, { 2, 3, 4, 5 }, 5, 2 } },
        { { "arrows on empty list", [] (RowSelection& s) { s.selectOnly (1); s.moveLead (1, 0, false); }, {}, -1, -1 } },
    };
    for (const auto& steps : cases)
    {
        RowSelection s;
        for (const auto& step : steps)
        {
            step.act (s);
            EXPECT_EQ (rowsOf (s), step.rows) << step.what;
            EXPECT_EQ (s.anchor, step.anchor) << step.what;
            EXPECT_EQ (s.lead, step.lead) << step.what;
        }
    }
    RowSelection s;
    s.selectAll (3);
    // remove() reports how many rows it took out, so the second call for the same row answers 0
    // instead of failing.
    EXPECT_EQ (s.remove (1), 1);
    EXPECT_EQ (s.remove (1), 0);
}

TEST (LibraryRowTextTest, DurationsAndBadges)
{
    // Milliseconds are cut off, not rounded: 59999 ms is still 0:59. Minutes run on past an hour,
    // so 3600000 ms reads 60:00 with no hours field. Zero and negative durations show a dash
    // instead of a time.
    const std::pair<int, juce::String> durations[] = {
        { 59999, "0:59" }, { 60000, "1:00" }, { 187000, "3:07" }, { 3599999, "59:59" }, { 3600000, "60:00" },
        { 0, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) }, { -5, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) } };
    for (const auto& [ms, text] : durations)
        EXPECT_EQ (formatLibraryDuration (ms), text) << ms;

    // Codecs without a colour of their own, such as m4a and pcm, share the grey of the "---"
    // badge, and aif and aiff share one colour. The wav and mp3 values here are the ones the
    // painting tests search for in their pictures, so a change of colour has to be made there too.
    const std::tuple<const char*, const char*, juce::uint32> badges[] = {
        { "flac", "FLAC", 0xff8a6a29 }, { "m4a", "M4A", 0xff404048 }, { "", "---", 0xff404048 },
        { "mp3", "MP3", 0xff8a2929 }, { "wav", "WAV", 0xff2e5e8a }, { "ogg", "OGG", 0xff2e8a5e },
        { "aiff", "AIFF", 0xff5e2e8a }, { "aif", "AIF", 0xff5e2e8a }, { "pcm", "PCM", 0xff404048 } };
    for (const auto& [codec, text, colour] : badges)
    {
        EXPECT_EQ (codecBadgeText (codec), text);
        // The colour is looked up by the badge text, "FLAC", and not by the codec as stored,
        // "flac".
        EXPECT_EQ (codecBadgeColour (text).getARGB(), colour) << text;
    }
}

TEST (CollectDroppedAssetIdsTest, PayloadTable)
{
    // Knows a single pad, bank 1 slot 2. The empty string it returns for other pads is how a
    // resolver says that a pad holds no media.
    const auto resolver = [] (int bank, int slot) { return bank == 1 && slot == 2 ? juce::String ("padAsset") : juce::String(); };
    // Pad payloads carry a bank and a slot and need the resolver; media payloads carry the ids
    // themselves. A deck queue row has a number before its id, so "4:x9" yields just x9, and the
    // gap in "x1,,x2" adds no empty id. The two folder payloads share the start of their names
    // with the others, yet must not be taken for assets or pads.
    const std::tuple<juce::String, bool, juce::StringArray> cases[] = {
        { "tarvelo-media:x1", true, { "x1" } },
        { "tarvelo-media-multi:x1,,x2", true, { "x1", "x2" } },
        { "tarvelo-deck-queue-row:4:x9", true, { "x9" } },
        { "tarvelo:1:2", true, { "padAsset" } },
        { "tarvelo-cart:1:2", true, { "padAsset" } },
        { "tarvelo:0:0", true, {} },           // a pad without media
        { "tarvelo:1:2", false, {} },          // no resolver
        { "tarvelo-media-folder:f1", true, {} },
        { "tarvelo-folder-reorder:f1", true, {} },
        { "tarvelo-media:", true, {} },
    };
    // The explicit std::function gives both branches of the conditional one type; nullptr then
    // becomes an empty function, which stands for a caller without a resolver.
    for (const auto& [description, withResolver, expected] : cases)
        EXPECT_EQ (collectDroppedAssetIds (description, withResolver ? std::function<juce::String (int, int)> (resolver) : nullptr),
                   expected) << description;
}

//==============================================================================
TEST_F (LibraryPanelTest, FileListSearchFolderFilterAndEmptyTexts)
{
    FileListView list;
    // The height of 10 is a placeholder. rebuild() sets the height from the number of rows and
    // leaves the width to the owner.
    list.setSize (300, 10);
    list.rebuild();
    EXPECT_EQ (list.emptyText(), "No media imported yet.");
    list.setLibrary (&library);
    list.rebuild();
    EXPECT_EQ (list.emptyText(), "No media imported yet.");

    addKickTable();
    list.setSearchText ("kick");
    list.rebuild();
    ASSERT_EQ (list.getRows().size(), 2u);
    EXPECT_EQ (list.getRows()[0].title, "Big Kick 01");
    EXPECT_EQ (list.getRows()[1].title, "Intro");   // found by its file name
    // Two rows of 24 pixels each.
    EXPECT_EQ (list.getHeight(), 48);

    list.setSearchText ("nothing like this");
    list.rebuild();
    EXPECT_TRUE (list.getRows().empty());
    // Without rows the list keeps a height of 1 rather than 0.
    EXPECT_EQ (list.getHeight(), 1);
    EXPECT_EQ (list.emptyText(), "No matches.");

    const auto folder = library.createLibraryFolder ("Jingles");
    library.addToLibraryFolder (folder, { "a3", "a5" });
    list.setLibraryFolderFilter (folder);
    // The search text from above is still set, yet the folder's own text is expected here and not
    // "No matches.": the folder filter decides first.
    EXPECT_EQ (list.emptyText(), "This folder is empty.\nDrag media here to add it.");
    list.setSearchText ({});
    list.rebuild();
    ASSERT_EQ (list.getRows().size(), 2u);
    EXPECT_EQ (list.getRows()[0].id, "a3");
    EXPECT_EQ (list.getRows()[1].id, "a5");

    // Both ids stand for "All Media". There is no rebuild() in the loop, so five rows also show
    // that changing the folder filter refreshes the list by itself, unlike setSearchText(), which
    // is followed by a rebuild() above.
    for (const auto* allMedia : { "", "::all-files::" })
    {
        list.setLibraryFolderFilter (allMedia);
        EXPECT_EQ (list.getFilterMode(), library_widget_detail::FileFilterMode::AllMedia);
        EXPECT_EQ (list.getRows().size(), 5u);
    }
}

TEST_F (LibraryPanelTest, FileListRowsAreCopiesThatSurviveALibraryReload)
{
    addKickTable();
    FileListView list;
    list.setLibrary (&library);
    list.setSize (300, 10);
    list.rebuild();
    // Empties the library under a list that is already filled. The message loop is not run after
    // the reload, so the list has not yet heard of it and must get by without reaching into the
    // library's records.
    ASSERT_TRUE (test::sqliteRun (db(), "DELETE FROM media_assets;"));
    ASSERT_TRUE (library.reloadAssets());
    // Until the change message arrives the list paints what it copied.
    EXPECT_EQ (list.getRows()[4].title, "Outro");
    const auto image = test::paintComponent (list);
    // The rectangle lies in row 0 and has 18 x 12 = 216 pixels. More than 100 in the wav badge
    // colour proves that the badge is painted and leaves room for its lettering and rounded edges.
    EXPECT_GT (test::countPixelsNear (image, juce::Colour (0xff2e5e8a), 4, { 8, 6, 18, 12 }), 100);
}

TEST_F (LibraryPanelTest, FileListPressesDragsAndDeferredSelect)
{
    addKickTable();
    // Declared before the list, so the list is destroyed first and takes itself out of a parent
    // that still exists.
    DragHost host;
    host.setSize (300, 200);
    FileListView list;
    host.addAndMakeVisible (list);
    list.setLibrary (&library);
    list.setBounds (0, 0, 300, 200);
    list.rebuild();
    host.addToDesktop (0);
    host.setVisible (true);

    // Calls the handlers directly, without the message loop, so the test alone decides the order
    // of press, drag and release. A row is hit 10 pixels below its top: row 3 is at y = 24 * 3 +
    // 10 = 82.
    const auto press = [&list] (int row, int mods) { list.mouseDown (test::makeMouseEvent (list, { 50.0f, 24.0f * row + 10 }, Mods (mods))); };
    const auto dragBy = [&list] (int row, float dx, float dy)
    {
        // The offset is counted from the point where press() put the pointer down, so dx and dy
        // are exactly the distance moved. The left button has to be reported as held, as it is in
        // a real drag.
        list.mouseDrag (test::makeMouseEvent (list, { 50.0f + dx, 24.0f * row + 10 + dy }, Mods (Mods::leftButtonModifier)));
    };
    // Mods() without a button, because the button is already up when a release arrives.
    const auto release = [&list] (int row) { list.mouseUp (test::makeMouseEvent (list, { 50.0f, 24.0f * row + 10 }, Mods())); };

    // Rows 2, 3, 4 selected; a press on 3 and a release without moving leaves 3 alone.
    press (2, Mods::leftButtonModifier);
    press (4, Mods::leftButtonModifier | Mods::shiftModifier);
    EXPECT_EQ (rowsOf (list.getSelection()), (std::vector<int> { 2, 3, 4 }));
    press (3, Mods::leftButtonModifier);
    // A press on a row that is already selected must not reduce the selection yet. It may be the
    // start of a drag that carries the three rows, so the decision waits for the release.
    EXPECT_EQ (rowsOf (list.getSelection()), (std::vector<int> { 2, 3, 4 }));
    release (3);
    EXPECT_EQ (rowsOf (list.getSelection()), (std::vector<int> { 3 }));

    // 3 px start nothing, so the release still leaves row 3 alone; from 4 px
    // along either axis the press has become a drag and the release keeps
    // the three rows.
    const struct { float dx, dy; bool starts; } moves[] = { { 3, 0, false }, { 0, 3, false }, { 3, 3, false },
                                                             { 4, 0, true }, { 0, -4, true } };
    // The axes are tested separately: 3 px on both is about 4.2 px in a straight line and still
    // starts nothing, while -4 on one axis does. The three presses build the same selection anew
    // in each round, since the release of the round before may have reduced it.
    for (const auto& move : moves)
    {
        press (2, Mods::leftButtonModifier);
        press (4, Mods::leftButtonModifier | Mods::shiftModifier);
        press (3, Mods::leftButtonModifier);
        dragBy (3, move.dx, move.dy);
        release (3);
        const std::vector<int> expected = move.starts ? std::vector<int> { 2, 3, 4 } : std::vector<int> { 3 };
        EXPECT_EQ (rowsOf (list.getSelection()), expected) << move.dx << "," << move.dy;
        // A drag that was started here would otherwise still be active when the next round
        // presses. For the moves that start nothing this call has nothing to end.
        host.controller.cancelActiveDrag();
    }

    // The payloads: a multi-row selection drags all its rows in row order;
    // an unselected row replaces the selection and drags alone.
    list.getSelection().selectOnly (2);
    list.getSelection().extendTo (4);
    // Row 3 is inside the selection of rows 2 to 4, so the payload names a3, a4 and a5, whichever
    // of them the pointer took hold of.
    EXPECT_EQ (list.prepareDragDescription (3), "tarvelo-media-multi:a3,a4,a5");
    EXPECT_EQ (list.prepareDragDescription (0), "tarvelo-media:a1");
    EXPECT_EQ (rowsOf (list.getSelection()), (std::vector<int> { 0 }));
    // Row 0 is now selected, but alone, and a selection of one still uses the single-asset payload
    // and not the "multi" form.
    EXPECT_EQ (list.prepareDragDescription (0), "tarvelo-media:a1");
}

// The callbacks write into one log in the order they are raised, and that log is compared once,
// near the end. A step that must do nothing is checked there too, because an extra entry would
// break the match.
TEST_F (LibraryPanelTest, FileListKeysAndMenus)
{
    addKickTable();
    const auto folder = library.createLibraryFolder ("Jingles");
    const auto other = library.createLibraryFolder ("Beds");
    library.addToLibraryFolder (folder, { "a1", "a2", "a3" });
    // a1 is in both folders, so its menu in "Jingles" has another folder to offer. a2 and a3 are
    // in "Jingles" alone.
    library.addToLibraryFolder (other, { "a1" });

    FileListView list;
    list.setLibrary (&library);
    list.setSize (300, 10);
    list.setLibraryFolderFilter (folder);
    juce::StringArray log;
    list.onRemoveFromLibrary = [&log] (const juce::StringArray& ids) { log.add ("library " + ids.joinIntoString (",")); };
    list.onRemoveFromFolder = [&log] (const juce::String& f, const juce::StringArray& ids) { log.add ("folder " + f + " " + ids.joinIntoString (",")); };
    list.onPreviewAsset = [&log] (const juce::String& id) { log.add ("preview " + id); };
    list.assetUsageMenu = [] (const juce::String&) { return juce::PopupMenu(); };
    juce::File revealed;
    bool fileManagerAnswers = true;
    // Takes the place of the system's file manager. It returns true even when nobody answers; the
    // failure is reported through onNoAnswer, which is called here at once.
    list.revealFolder = [&revealed, &fileManagerAnswers] (const juce::File& f, std::function<void()> onNoAnswer)
    {
        revealed = f;
        if (! fileManagerAnswers)
            onNoAnswer();
        return true;
    };

    // Delete with nothing selected is consumed and does nothing; Return is passed on.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_FALSE (list.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // Escape is passed on while nothing is selected, so a parent can still use it. Further down,
    // with rows selected, the same key clears them and is consumed.
    EXPECT_FALSE (list.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (list.keyPressed (juce::KeyPress ('a', Mods::ctrlModifier, 0)));
    EXPECT_EQ (list.getSelection().size(), 3);
    // Although a folder is showing, the key asks for removal from the library and not from the
    // folder. This is the first entry of the log, with the three ids in row order.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (list.getSelection().size(), 0);
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    // Clearing the selection also dropped the lead, so up starts over at the last of the folder's
    // three rows.
    EXPECT_EQ (rowsOf (list.getSelection()), (std::vector<int> { 2 }));

    // The single-asset menu of a1 (also in "Beds"): its items and results.
    list.getSelection().selectOnly (0);
    // The result holds more than the popup: applyContextMenuResult() gets it back together with
    // the chosen id, and so can tell which folder an id such as 100 means.
    auto menu = list.buildContextMenu (0);
    juce::StringArray items;
    // The iterator does not go into submenus, so "Used in" appears without its contents. Entries
    // that cannot be chosen have id 0, and a separator shows up as "0 " with no text.
    for (juce::PopupMenu::MenuItemIterator it (menu.menu); it.next();)
        items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_THAT (vec (items), ElementsAre ("1 Show in Folder", "4 Preview", "0 Used in", "0 ", "3 Remove from this folder",
                                     "2 Remove from library...", "0 ", "0 In folders", "100 Remove from \"Beds\""));
    // 3 removes from the folder, 2 from the library, 4 previews and 100 is the first of the other
    // folders, "Beds". 0 is what a dismissed menu returns and 99 belongs to no item; neither may
    // leave a log entry.
    for (int id : { 3, 2, 4, 100, 0, 99 })
        list.applyContextMenuResult (id, menu);

    // Reveal: the source file's folder when it exists, else the stored copy's, else nothing.
    list.applyContextMenuResult (1, menu);
    // Neither the file under /media nor a stored copy exists, so revealFolder was not called and
    // the variable keeps its initial value.
    EXPECT_EQ (revealed, juce::File());
    const auto source = root.getFile().getChildFile ("src/big_kick_01.wav");
    // create() makes the missing "src" folder along with the file. The database row is then
    // pointed at it and the library reloaded, since the library does not see a change made
    // directly in the file.
    ASSERT_TRUE (source.create().wasOk());
    ASSERT_TRUE (test::sqliteRun (db(), "UPDATE media_assets SET original_source_path = '" + source.getFullPathName() + "' WHERE id = 'a1';"));
    ASSERT_TRUE (library.reloadAssets());
    // The menu is the one built before the path changed. That it now finds the new folder shows
    // that the path is looked up when the result is applied, not when the menu is built.
    list.applyContextMenuResult (1, menu);
    EXPECT_EQ (revealed, source.getParentDirectory());

    // No file manager answers: a dialog says so and names the folder.
    const auto sayingSo = []
    {
        // The dialog is a window of its own and not a child of the list, so it is searched for by
        // name among the top-level components on the desktop.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "Show in Folder")
                return c;
        return static_cast<juce::Component*> (nullptr);
    };
    EXPECT_EQ (sayingSo(), nullptr);
    fileManagerAnswers = false;
    list.applyContextMenuResult (1, menu);
    // The dialog appears once messages are handled, so the loop has to run until it is found. The
    // limit keeps a missing dialog from hanging the test.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return sayingSo() != nullptr; }, 10000));
    auto* dialog = dynamic_cast<juce::DialogWindow*> (sayingSo());
    ASSERT_NE (dialog, nullptr);
    auto* content = dynamic_cast<CustomConfirmDialog*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getMessage(), noFileManagerText (source.getParentDirectory()));
    EXPECT_TRUE (content->getMessage().endsWith (source.getParentDirectory().getFullPathName()));
    // Removes the window from the desktop, so that a later search by name does not find this one.
    delete dialog;

    // Several selected: counted removal items, no usage or other folders.
    list.getSelection().selectAll (3);
    // Row 1 is one of the three selected rows, so the menu speaks for the whole selection. Preview
    // is absent because it takes a single asset.
    menu = list.buildContextMenu (1);
    items.clear();
    for (juce::PopupMenu::MenuItemIterator it (menu.menu); it.next();)
        items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_THAT (vec (items), ElementsAre ("1 Show in Folder", "0 ", "3 Remove 3 from this folder", "2 Remove 3 from library..."));
    list.applyContextMenuResult (2, menu);

    // In order: the Backspace key, the results 3, 2, 4 and 100 of the single menu, then result 2
    // of the menu for three.
    EXPECT_THAT (vec (log), ElementsAre ("library a1,a2,a3", "folder " + folder + " a1", "library a1", "preview a1",
                                   "folder " + other + " a1", "library a1,a2,a3"));

    // In "All Media" only the library removal is offered.
    list.setLibraryFolderFilter ({});
    // Changing the filter has dropped the selection of three, so row 2 (a3) gets the menu of a
    // single asset again. With no folder showing there is none to leave out, and "Jingles" is now
    // listed under "In folders".
    menu = list.buildContextMenu (2);
    items.clear();
    for (juce::PopupMenu::MenuItemIterator it (menu.menu); it.next();)
        items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_THAT (vec (items), ElementsAre ("1 Show in Folder", "4 Preview", "0 Used in", "0 ", "2 Remove from library...",
                                     "0 ", "0 In folders", "100 Remove from \"Jingles\""));
}

//==============================================================================
TEST_F (LibraryPanelTest, FolderListGapsDropRowsAndKeys)
{
    addKickTable();
    for (auto* name : { "A", "B", "C" })
        library.createLibraryFolder (name);
    FolderListView list;
    list.setLibrary (&library);
    list.setEditable (true);
    list.setSize (200, 10);
    list.rebuild();
    ASSERT_EQ (list.getRows().size(), 4u);
    EXPECT_EQ (list.getRows()[0].name, "All Media");
    EXPECT_EQ (list.getRows()[0].count, 5);
    // "All Media" and three folders, 4 * 24 = 96.
    EXPECT_EQ (list.getHeight(), 96);

    // Gaps are counted among the folders without "All Media": 0 is above A and 3 below C. The
    // switch comes at the middle of a row. A covers y 24 to 47, so 35 is still gap 0 and 36 is gap
    // 1. Positions over "All Media" or below the last row are held at 0 and 3.
    const std::pair<int, int> gaps[] = { { 5, 0 }, { 24, 0 }, { 35, 0 }, { 36, 1 }, { 47, 1 }, { 48, 1 }, { 60, 2 },
                                         { 83, 2 }, { 84, 3 }, { 95, 3 }, { 300, 3 } };
    for (const auto& [y, gap] : gaps)
        EXPECT_EQ (list.reorderGapAt ({ 10, y }), gap) << y;
    // Media can be dropped on a real folder, so both "All Media" and the space below the last row
    // (96 and up) answer -1.
    EXPECT_EQ (list.dropRowAt ({ 10, 5 }), -1);
    EXPECT_EQ (list.dropRowAt ({ 10, 30 }), 1);
    EXPECT_EQ (list.dropRowAt ({ 10, 100 }), -1);

    juce::StringArray log;
    list.onFolderSelected = [&log] (const juce::String& id) { log.add ("selected " + id); };
    list.onDeleteFolder = [&log] (const juce::String& id) { log.add ("delete " + id); };
    list.onRenameFolder = [&log] (const juce::String& id, const juce::String& name) { log.add ("rename " + id + " " + name); };
    // Answers the question at once instead of opening a dialog. The answer 0 means yes, as the
    // "delete" entries in the log show. The callbacks just log, so the folders stay in the library
    // and their ids remain valid for the rest of the test.
    list.ask = [&log] (const juce::String& title, const juce::String& message, std::function<void (int)> answer)
    {
        log.add (title + " | " + message);
        answer (0);
    };
    const auto& rows = list.getRows();
    // Copies of the ids, because rows refers to the list's own storage, which a rebuild replaces.
    const auto idA = rows[1].id, idB = rows[2].id, idC = rows[3].id;

    // Clicking the active folder raises no second selection.
    list.mouseDown (test::makeMouseEvent (list, { 40, 30 }, Mods (Mods::leftButtonModifier)));
    list.mouseDown (test::makeMouseEvent (list, { 40, 30 }, Mods (Mods::leftButtonModifier)));
    EXPECT_EQ (list.getActiveFolderId(), idA);
    // Up from the first folder reaches "All Media".
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (list.getActiveFolderId(), "::all-files::");
    // Delete with only "All Media" selected does nothing.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    // Ctrl+A takes every folder but "All Media"; Delete asks for all of them.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress ('a', Mods::ctrlModifier, 0)));
    EXPECT_EQ (rowsOf (list.getSelection()), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (list.getSelection().anchor, 1);
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    // F2 on the lead (C).
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::F2Key)));
    EXPECT_FALSE (list.keyPressed (juce::KeyPress ('x')));

    const juce::String note = juce::CharPointer_UTF8 (" will be removed.\n\nYour media stays in the library \xe2\x80\x94 only the folder grouping is removed.");
    // A was clicked twice but is logged once. Ctrl+A adds no "selected" entry, and the three
    // deletions follow a single question.
    EXPECT_THAT (vec (log), ElementsAre ("selected " + idA, "selected ::all-files::",
                                   "Remove Library Folders? | 3 Library Folders" + note,
                                   "delete " + idA, "delete " + idB, "delete " + idC, "rename " + idC + " C"));

    // One folder: its own question, and the menu of one and of several.
    log.clear();
    list.getSelection();
    list.confirmRemoveFolder (list.onDeleteFolder, idB, "B");
    juce::StringArray ids, names;
    // Fills ids and names with the folders the menu would act on. They are the whole selection if
    // the clicked row belongs to it.
    auto menu = list.buildContextMenu (1, ids, names);
    EXPECT_EQ (ids, juce::StringArray (idA, idB, idC));   // row 1 is in the selection of three
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Remove 3 Library Folders...");
    // "All Media" can be neither renamed nor removed, so its row has no menu items.
    EXPECT_TRUE (list.buildContextMenu (0, ids, names).getNumItems() == 0);
    EXPECT_THAT (vec (log), ElementsAre (juce::String ("Remove Library Folder? | Remove \"B\"?\n\nYour media stays in the library ")
                                   + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " only the folder grouping is removed.",
                                   "delete " + idB));
}

TEST_F (LibraryPanelTest, FolderListDropsAndActiveFolderGone)
{
    addKickTable();
    const auto jingles = library.createLibraryFolder ("Jingles");
    FolderListView list;
    list.setLibrary (&library);
    list.setEditable (true);
    list.setSize (200, 10);
    list.rebuild();
    list.cartAssetResolver = [] (int bank, int slot) { return bank == 0 && slot == 1 ? juce::String ("a4") : juce::String(); };
    juce::StringArray log;
    list.onAddAssetsToFolder = [&log] (const juce::String& id, const juce::StringArray& ids) { log.add (id + " " + ids.joinIntoString (",")); };
    list.onReorderFolder = [&log] (const juce::String& id, int gap) { log.add ("reorder " + id + " " + juce::String (gap)); };

    DragHost source;
    // The y is relative to the list: 5 is over "All Media" and 30 over row 1, "Jingles". The host
    // merely serves as the component the drag comes from.
    const auto details = [&source] (const juce::String& description, int y)
    {
        return juce::DragAndDropTarget::SourceDetails (description, &source, { 20, y });
    };
    EXPECT_TRUE (list.isInterestedInDragSource (details ("tarvelo-media:a1", 0)));
    // This pad has no media according to the resolver, yet the drag is accepted: interest goes by
    // the kind of payload, and the pad is resolved when it is dropped.
    EXPECT_TRUE (list.isInterestedInDragSource (details ("tarvelo:0:5", 0)));
    EXPECT_TRUE (list.isInterestedInDragSource (details ("tarvelo-folder-reorder:" + jingles, 0)));
    // A folder is moved with the "reorder" payload; the "media-folder" payload is not accepted by
    // this list.
    EXPECT_FALSE (list.isInterestedInDragSource (details ("tarvelo-media-folder:" + jingles, 0)));

    list.itemDragMove (details ("tarvelo-media:a1", 5));
    EXPECT_EQ (list.getDropTargetRow(), -1);
    list.itemDropped (details ("tarvelo-media:a1", 5));            // over "All Media": nothing
    list.itemDragMove (details ("tarvelo-media:a1", 30));
    EXPECT_EQ (list.getDropTargetRow(), 1);
    list.itemDropped (details ("tarvelo-media-multi:a1,a2", 30));
    EXPECT_EQ (list.getDropTargetRow(), -1);
    list.itemDropped (details ("tarvelo:0:1", 30));
    list.itemDropped (details ("tarvelo:0:2", 30));                // pad without media: nothing
    list.itemDragMove (details ("tarvelo-folder-reorder:" + jingles, 40));
    // y = 40 is past the middle of row 1 (36), so the gap is the one below "Jingles".
    EXPECT_EQ (list.getReorderGapRow(), 1);
    list.itemDragExit (details ({}, 0));
    EXPECT_EQ (list.getReorderGapRow(), -1);
    // The gap was cleared by the exit before, so the 0 in the log is worked out from the drop
    // position itself, y = 10.
    list.itemDropped (details ("tarvelo-folder-reorder:" + jingles, 10));
    EXPECT_THAT (vec (log), ElementsAre (jingles + " a1,a2", jingles + " a4", "reorder " + jingles + " 0"));

    // The active folder deleted elsewhere: the next rebuild falls back to "All Media".
    list.selectFolder (jingles);
    library.deleteLibraryFolder (jingles);
    // Called directly rather than waiting for the library's change message.
    list.rebuild();
    EXPECT_EQ (list.getActiveFolderId(), "::all-files::");
}

//==============================================================================
TEST_F (LibraryPanelTest, PanelLayoutSums)
{
    LibraryWidgetComponent panel;
    panel.setMediaLibrary (&library);
    panel.setSize (300, 40);
    EXPECT_EQ (panel.getHeaderBounds(), juce::Rectangle<int> (8, 6, 284, 24));
    // The margins are 8 at the sides and 6 above and below, so the content ends at y = 34. After
    // the 24 pixel header the folder list gets the 4 that are left, and the search box and file
    // list shrink to 0 instead of going negative.
    EXPECT_EQ (panel.getFolderViewport().getBounds(), juce::Rectangle<int> (8, 30, 284, 4));
    EXPECT_EQ (panel.getSearchBox().getHeight(), 0);
    EXPECT_EQ (panel.getFileViewport().getHeight(), 0);
    EXPECT_EQ (panel.getSeparatorY(), 0);

    library.createLibraryFolder ("One");
    library.createLibraryFolder ("Two");
    // The library announces new folders by message. Until it is delivered, the panel would lay
    // itself out for "All Media" alone.
    test::deliverLibraryMessages();
    panel.setSize (300, 800);
    // Three rows make 72 pixels, from 30 to 102. After a gap of 6 the search box covers 108 to
    // 136, the separator is at 143, and the files run from 147 to the bottom margin at 794.
    EXPECT_EQ (panel.getFolderViewport().getBounds(), juce::Rectangle<int> (8, 30, 284, 72));
    EXPECT_EQ (panel.getSearchBox().getBounds(), juce::Rectangle<int> (8, 108, 284, 28));
    EXPECT_EQ (panel.getSeparatorY(), 136 + 3 + 4);
    EXPECT_EQ (panel.getFileViewport().getBounds(), juce::Rectangle<int> (8, 147, 284, 794 - 147));

    // Many folders: two fifths of the space below the header.
    for (int i = 0; i < 40; ++i)
        library.createLibraryFolder ("F" + juce::String (i));
    test::deliverLibraryMessages();
    // 43 rows would need 1032 pixels, so the limit applies: 800 less the margins is 788, less the
    // header 764, and two fifths of that, rounded down, are 305.
    EXPECT_EQ (panel.getFolderViewport().getHeight(), (2 * (788 - 24)) / 5);
}

TEST_F (LibraryPanelTest, FolderNamesAndReorderWritesEveryPosition)
{
    LibraryWidgetComponent panel;
    // Without a library there is nothing to check a name against, so even a good one is refused.
    EXPECT_FALSE (panel.validateFolderName ("Any", {}));
    panel.setMediaLibrary (&library);
    const auto jingles = library.createLibraryFolder ("Jingles");
    EXPECT_FALSE (panel.validateFolderName ("  jingles ", {}));
    EXPECT_FALSE (panel.validateFolderName ("   ", {}));
    // The second argument is the folder being renamed. Its own name does not count as taken, so a
    // change of case is allowed. The check above, with no folder given, trims the name, ignores
    // case and finds "Jingles" in use.
    EXPECT_TRUE (panel.validateFolderName ("JINGLES", jingles));
    EXPECT_TRUE (panel.validateFolderName ("Beds", {}));
    library.deleteLibraryFolder (jingles);

    for (auto* name : { "A", "B", "C" })
        library.createLibraryFolder (name);
    const auto idOf = [this] (const juce::String& name)
    {
        for (const auto& f : library.listLibraryFolders())
            if (f.folderName == name)
                return f.id;
        return juce::String();
    };
    // Reads the stored positions from the database rather than asking the library, for instance
    // "A0 C1 B2". Should two folders share a position, the name decides, so the text stays the
    // same from run to run.
    const auto positions = [this]
    {
        return test::sqliteAnswer (db(), "SELECT group_concat(folder_name || position, ' ') FROM "
                                         "(SELECT folder_name, position FROM library_folders ORDER BY position, folder_name);").trim();
    };
    const auto before = positions();
    panel.reorderLibraryFolder (idOf ("B"), 1);   // just above itself
    panel.reorderLibraryFolder (idOf ("B"), 2);   // just below itself
    EXPECT_EQ (positions(), before);
    // The gap is counted while B is still in the list. Gap 3 is the end of A, B, C; once B is
    // taken out that is index 2, which gives A, C, B. Gaps 1 and 2 lie on either side of B and so
    // change nothing.
    panel.reorderLibraryFolder (idOf ("B"), 3);
    EXPECT_EQ (folderNames(), juce::StringArray ("A", "C", "B"));
    EXPECT_EQ (positions(), "A0 C1 B2");
    panel.reorderLibraryFolder (idOf ("B"), 0);
    EXPECT_EQ (positions(), "B0 A1 C2");
    panel.reorderLibraryFolder ("no such folder", 0);
    EXPECT_EQ (positions(), "B0 A1 C2");
}

TEST_F (LibraryPanelTest, DropTargetsOfThePanel)
{
    addKickTable();
    const auto jingles = library.createLibraryFolder ("Jingles");
    LibraryWidgetComponent panel;
    panel.setMediaLibrary (&library);
    panel.setSize (300, 600);
    juce::StringArray log;
    panel.onFilesDropped = [&log] (const juce::StringArray& paths, const juce::String& source, const juce::String& folder)
    {
        log.add (juce::String (paths.size()) + " [" + source + "] [" + folder + "]");
    };
    const auto dir = root.getFile().getChildFile ("drop");
    // The folder really has to exist, because the drop treats a directory differently from a file.
    // The path /tmp/x.wav is merely passed along.
    ASSERT_TRUE (dir.createDirectory().wasOk());
    const juce::StringArray oneFile ("/tmp/x.wav"), fileAndFolder ("/tmp/x.wav", dir.getFullPathName());
    const int folderTop = panel.getFolderViewport().getY();
    const int fileTop = panel.getFileViewport().getY();

    // Positions are relative to the panel, so the row is found through the top of the viewport: 5
    // pixels below it is row 0, and 30 below it is row 1.
    panel.filesDropped (oneFile, 40, folderTop + 5);            // "All Media" row
    panel.filesDropped (oneFile, 40, folderTop + 30);           // the Jingles row
    panel.filesDropped (fileAndFolder, 40, folderTop + 30);     // with a folder: no library folder
    panel.filesDropped (oneFile, 40, fileTop + 10);             // file list while "All Media" is active
    // The second drop on the file list is at the same point as the first; the active folder alone
    // makes the difference in the log.
    panel.getFolderList().selectFolder (jingles);
    panel.filesDropped (oneFile, 40, fileTop + 10);             // file list while Jingles is active
    EXPECT_THAT (vec (log), ElementsAre ("1 [] []", "1 [] [" + jingles + "]", "2 [] []", "1 [] []", "1 [] [" + jingles + "]"));

    // In-app media drags outside the folder list go to the active folder only.
    DragHost source;
    const juce::DragAndDropTarget::SourceDetails media ("tarvelo-media:a2", &source, { 40, fileTop + 10 });
    panel.getFolderList().selectFolder ("::all-files::");
    EXPECT_FALSE (panel.isInterestedInDragSource (media));
    panel.getFolderList().selectFolder (jingles);
    EXPECT_TRUE (panel.isInterestedInDragSource (media));
    panel.itemDropped (media);
    // No callback was set for this drop: the panel added the asset to the active folder in the
    // library itself.
    EXPECT_EQ (library.getLibraryFolderAssetIds (jingles), juce::StringArray ("a2"));
}

TEST_F (LibraryPanelTest, HeaderMenuRaisesTheImportRelays)
{
    addKickTable();
    // An asset without a parent folder ends up in the "Standalone" group, which comes first among
    // the source folders.
    ASSERT_TRUE (test::sqliteRun (db(), "UPDATE media_assets SET parent_folder_path = '' WHERE id = 'a5';"));
    ASSERT_TRUE (library.reloadAssets());
    LibraryWidgetComponent panel;
    panel.setMediaLibrary (&library);
    juce::StringArray log;
    panel.onAddFiles = [&log] { log.add ("files"); };
    panel.onAddFolder = [&log] { log.add ("folder"); };
    panel.onWatchFolder = [&log] { log.add ("watch"); };
    panel.onRefreshSourceFolder = [&log] (const juce::String& p) { log.add ("refresh [" + p + "]"); };
    panel.onRemoveSourceFolder = [&log] (const juce::String& p) { log.add ("remove [" + p + "]"); };
    panel.onRefreshWatchedFolder = [&log] (const juce::String& p) { log.add ("watched [" + p + "]"); };
    panel.watchedFolderPaths = [] { return juce::StringArray ("/w/one"); };

    // The menu carries the list of source folders, and a result is turned back into a folder by
    // its index there. So the result has to be applied with the menu it came from.
    const auto menu = panel.buildHeaderMenu();
    EXPECT_EQ (menu.sourceFolders, juce::StringArray ("", "/media"));
    juce::StringArray items;
    // The second argument makes the iterator go into submenus, so the items under "Imported
    // folders" and "Watched folders" are listed as well.
    for (juce::PopupMenu::MenuItemIterator it (menu.menu, true); it.next();)
        items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_THAT (vec (items), ElementsAre ("1 Add files to the Media Library...", "2 Add folder to the Media Library...",
                                     "3 Watch a folder...", "0 ", "0 Imported folders", "0 Standalone",
                                     "1001 Remove from library...", "0 /media", "1002 Refresh", "1003 Remove from library...",
                                     "0 ", "0 Watched folders", "0 /w/one", "5000 Refresh"));
    // Source folder i uses 1000 + 2i for refresh and 1001 + 2i for removal: "/media" is index 1
    // and gets 1002 and 1003. Watched folders count up from 5000. 1000 would refresh "Standalone",
    // which the menu does not offer, so like 0 it must raise nothing.
    for (int id : { 1, 2, 3, 1001, 1002, 1003, 5000, 0, 1000 })
        panel.applyHeaderMenuResult (id, menu);
    EXPECT_THAT (vec (log), ElementsAre ("files", "folder", "watch", "remove []", "refresh [/media]", "remove [/media]",
                                   "watched [/w/one]"));
}

TEST_F (LibraryPanelTest, PanelPaintedInEveryThemeAndEmpty)
{
    {
        LibraryWidgetComponent empty;
        empty.setSize (320, 420);
        const auto image = test::paintComponent (empty);
        test::savePicture (image, "library-panel", "empty-no-library");
        // More than half of the 134400 pixels have to show the panel background, which a picture
        // left blank or black would not reach.
        EXPECT_GT (test::countPixelsNear (image, builtInDarkTheme().panelBackground, 2), 320 * 420 / 2);
    }

    addKickTable();
    library.createLibraryFolder ("Jingles");
    library.createLibraryFolder ("A very long folder name that will not fit");
    for (const auto* theme : builtInThemes())
    {
        // The theme is switched first, then the look and feel takes over its colours, and the
        // panel is created last, so that nothing in it dates from the theme before.
        theme->makeCurrent();
        lookAndFeel->applyThemeColours();
        LibraryWidgetComponent panel;
        panel.setMediaLibrary (&library);
        panel.setSize (320, 420);
        // Selecting row 1 puts a highlighted row in the picture, next to plain ones.
        panel.getFileList().getSelection().selectOnly (1);
        const auto image = test::paintComponent (panel);
        // Names the picture after the part of the theme id behind its last dot.
        test::savePicture (image, "library-panel", theme->id.fromLastOccurrenceOf (".", false, false));

        // The rows' badges in their colours, and the amber folder icon.
        const auto fileArea = panel.getFileViewport().getBounds();
        // The top 48 pixels are rows 0 and 1 with their two wav badges, hence 240. The single mp3
        // badge in row 2 has to reach half of that. Badge and icon colours are the same fixed
        // values in each theme.
        EXPECT_GT (test::countPixelsNear (image, juce::Colour (0xff2e5e8a), 4, fileArea.withHeight (48)), 240) << theme->id;
        EXPECT_GT (test::countPixelsNear (image, juce::Colour (0xff8a2929), 4, fileArea), 120) << theme->id;
        EXPECT_GT (test::countPixelsNear (image, juce::Colour (0xfff0a330), 8, panel.getFolderViewport().getBounds()), 60) << theme->id;
    }
    builtInDarkTheme().makeCurrent();
}
