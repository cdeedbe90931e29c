// The deck's playlist panel: its own-row drag check, the drops it takes,
// the wheel, the header sort sequence, the text size buttons, selection,
// menus, drag payloads (also through the real drag controller and pointer),
// auto-scrolling and its pictures in the five themes.
#include "ui/UiTest.h"

#include "deck/views/PlaylistPanel.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"
#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"

#include <utility>

using namespace tarvelo;

namespace
{

using Details = juce::DragAndDropTarget::SourceDetails;

// Drives a playlist panel directly with made-up events, drags and menu results, and once through
// the real drag controller with the X pointer. The panel reports what the user asked for through
// callbacks, which the tests collect as text or numbers and compare in order. Rows come from one
// generator whose ids, "a" and the index, reappear in the drag strings, so a dragged row can be
// checked against the row now at that index. Nearly all points are worked out from a panel of
// fixed size, so a change of header or row height moves them all.
std::vector<deck::DeckQueueEntry> panelTestRows (int count)
{
    // Six formats used in turn, with one in capitals and one empty, so the pictures show those
    // too.
    static const char* const formats[] = { "mp3", "WAV", "flac", "ogg", "aac", "" };
    std::vector<deck::DeckQueueEntry> rows;
    for (int i = 0; i < count; ++i)
    {
        deck::DeckQueueEntry e;
        e.mediaAssetId = "a" + juce::String (i);
        // Row 4 has no title, to cover a row without one.
        e.title = i == 4 ? juce::String() : "Track " + juce::String (i);
        e.format = formats[i % 6];
        e.durationSeconds = 61.0 * (i + 1);
        // Row 2 is the one whose media is not available.
        e.available = i != 2;
        // Row ids start at 1 and so differ from the index; mixing the two up would show.
        e.rowId = i + 1;
        rows.push_back (e);
    }
    return rows;
}

// 300 x 237: a 22-pixel header, a list of 180 pixels (ten rows of 18 at
// text size 10) starting at y = 24, and the toolbar strip.
struct PanelUnderTest
{
    explicit PanelUnderTest (int rowCount = 30)
    {
        panel.setSize (300, 237);
        // -1 means that no row is loaded in the deck.
        panel.setRows (panelTestRows (rowCount), -1);
    }

    // The middle of a visible row: row 3 is at 24 + 54 + 9 = 87. The index counts from the first
    // row shown, so after scrolling it is not the row's own number.
    juce::Point<int> rowPoint (int visibleIndex) const { return { 80, 24 + 18 * visibleIndex + 9 }; }

    void press (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        panel.mouseDown (test::makeMouseEvent (panel, p.toFloat(), mods));
    }
    void release (juce::Point<int> p)
    {
        panel.mouseUp (test::makeMouseEvent (panel, p.toFloat(), juce::ModifierKeys::leftButtonModifier));
    }
    // A full press and release. The left button is added to the modifiers, so callers pass just
    // Ctrl or Shift.
    void click (juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        press (p, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
        release (p);
    }
    Details details (const juce::String& description, juce::Component* source, juce::Point<int> at = {})
    {
        return Details (description, source, at);
    }

    PlaylistPanel panel;
};

} // namespace

class PlaylistPanelTest : public test::UiTest
{
};

TEST_F (PlaylistPanelTest, OwnRowDragsAreCheckedAgainstTheRows)
{
    PanelUnderTest t (5);
    juce::Component other;
    // The number must be plain digits, fit an int and name one of the rows 0 to 4, so "+2", " 2"
    // and 99999999999 (above 2147483647) are refused. If an id follows, it must be the id of the
    // row now at that index; otherwise a list that changed during the drag would move the wrong
    // row. The prefix is compared with its case.
    const struct
    {
        const char* description;
        bool fromPanel;
        int row; // -1: not an own-row drag
    } cases[] = {
        { "tarvelo-deck-queue-row:2:a2", true, 2 },
        { "tarvelo-deck-queue-row:2:", true, 2 },   // no id to compare
        { "tarvelo-deck-queue-row:2", true, 2 },
        { "tarvelo-deck-queue-row:0:a0", true, 0 },
        { "tarvelo-deck-queue-row:2:a2", false, -1 }, // from another component
        { "tarvelo-deck-queue-row:2:a3", true, -1 },  // the row moved since
        { "tarvelo-deck-queue-row:5:a5", true, -1 },  // past the end
        { "tarvelo-deck-queue-row::a2", true, -1 },
        { "tarvelo-deck-queue-row:-1:a2", true, -1 },
        { "tarvelo-deck-queue-row:+2:a2", true, -1 },
        { "tarvelo-deck-queue-row: 2:a2", true, -1 },
        { "tarvelo-deck-queue-row:99999999999:a2", true, -1 },
        { "tarvelo-media:a2", true, -1 },
        { "Tarvelo-deck-queue-row:2:a2", true, -1 },
    };
    for (const auto& c : cases)
    {
        // No value is folded into -1, which cannot be mistaken for a row.
        const auto parsed = t.panel.parseOwnRowDrag (t.details (c.description, c.fromPanel ? &t.panel : &other));
        EXPECT_EQ (parsed.value_or (-1), c.row) << c.description;
    }
}

TEST_F (PlaylistPanelTest, DropsReachTheirCallbacksAndBadOnesAreIgnored)
{
    PanelUnderTest t (5); // rows 0..4 at y 24..114, empty list below
    juce::Component library;
    juce::StringArray calls;
    auto& p = t.panel;
    p.onMoveRow = [&] (int from, int to) { calls.add ("move " + juce::String (from) + ">" + juce::String (to)); };
    p.onMediaFolderDropped = [&] (const juce::String& id) { calls.add ("folder " + id); };
    p.onCartDropped = [&] (int bank, int slot) { calls.add ("cart " + juce::String (bank) + "/" + juce::String (slot)); };
    p.onMediaDropped = [&] (const juce::StringArray& ids) { calls.add ("media " + ids.joinIntoString ("|")); };
    p.onFilesDropped = [&] (const juce::StringArray& files) { calls.add ("files " + files.joinIntoString ("|")); };

    // The second point is at y = 24 + 144 + 9 = 177, inside the list but below the last row, which
    // ends at 114.
    const auto onRow3 = t.rowPoint (3), belowRows = t.rowPoint (8), inHeader = juce::Point<int> (80, 10);
    // Interest and effect are listed apart, because a payload can be of a welcome kind and still
    // lead to nothing, such as an empty folder id. A move to the end names the last index, 4, not
    // the row count. In a multiple media drop blank ids fall out while repeated ones stay:
    // "m1,,m2,m1" gives m1, m2, m1.
    const struct
    {
        const char* description;
        bool fromPanel;
        juce::Point<int> at;
        bool interested;
        const char* call; // empty: nothing happens
    } cases[] = {
        { "tarvelo-deck-queue-row:1:a1", true, onRow3, true, "move 1>3" },
        { "tarvelo-deck-queue-row:1:a1", true, belowRows, true, "move 1>4" }, // to the end
        { "tarvelo-deck-queue-row:1:a1", true, inHeader, true, "move 1>4" },
        { "tarvelo-deck-queue-row:3:a3", true, onRow3, true, "" },            // on itself
        { "tarvelo-deck-queue-row:4:a4", true, belowRows, true, "" },         // the last row to the end
        { "tarvelo-deck-queue-row:1:a2", true, onRow3, false, "" },
        { "tarvelo-deck-queue-row:1:a1", false, onRow3, false, "" },
        { "tarvelo-media-folder:f-7", false, onRow3, true, "folder f-7" },
        { "tarvelo-media-folder:", false, onRow3, true, "" },
        { "tarvelo:1:7", false, onRow3, true, "cart 1/7" },
        { "tarvelo-cart:0:12", false, onRow3, true, "cart 0/12" },
        { "tarvelo:1:7:3", false, onRow3, false, "" },
        { "tarvelo-cart:1:x", false, onRow3, false, "" },
        { "tarvelo-media:m9", false, onRow3, true, "media m9" },
        { "tarvelo-media-multi:m1,,m2,m1", false, belowRows, true, "media m1|m2|m1" },
        { "tarvelo-media:", false, onRow3, true, "" },
        { "tarvelo-media-multi:a1,a2", true, onRow3, true, "" }, // the panel's own rows
        { "tarvelo-folder-reorder:f-7", false, onRow3, false, "" },
        { "something else", false, onRow3, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        calls.clear();
        const auto d = t.details (c.description, c.fromPanel ? &t.panel : &library, c.at);
        EXPECT_EQ (p.isInterestedInDragSource (d), c.interested);
        // Dropped even when the panel said it was not interested, so itemDropped has to check the
        // payload for itself.
        p.itemDropped (d);
        EXPECT_EQ (calls.joinIntoString (";"), juce::String (c.call));
    }

    calls.clear();
    EXPECT_FALSE (p.isInterestedInFileDrag ({}));
    EXPECT_TRUE (p.isInterestedInFileDrag (juce::StringArray { "/tmp/x.wav" }));
    p.filesDropped (juce::StringArray { "/tmp/x.wav", "/tmp/y.mp3" }, 5, 5);
    EXPECT_EQ (calls.joinIntoString (";"), juce::String ("files /tmp/x.wav|/tmp/y.mp3"));
}

TEST_F (PlaylistPanelTest, TheWheelScrollsByStepsOfAThirdOfADelta)
{
    PanelUnderTest t (30);
    auto& p = t.panel;
    // 180 pixels hold ten rows of 18, and 30 - 10 = 20 is the furthest first row.
    ASSERT_EQ (p.visibleRowCount(), 10);
    ASSERT_EQ (p.maxScrollRow(), 20);
    // Each step starts from the row the one before left. A delta of -1 is three rows; 0.1 would be
    // less than one but moves one, 3 to 2; -0.5 is 1.5 rows, rounded to two, 2 to 4. The last two
    // would go 30 rows down and 21 up, and are held at 20 and 0.
    const struct
    {
        float dx, dy;
        int firstRowAfter;
    } steps[] = {
        { 0.0f, -1.0f, 3 },  // three rows down
        { 0.0f, 0.1f, 2 },   // at least one row
        { 0.0f, 0.0f, 2 },   // no movement
        { -0.5f, 0.1f, 4 },  // the larger horizontal delta counts: two down
        { 0.0f, -10.0f, 20 }, // clamped at the end
        { 0.0f, 7.0f, 0 },   // and at the start
    };
    for (const auto& s : steps)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaX = s.dx;
        wheel.deltaY = s.dy;
        p.mouseWheelMove (test::makeMouseEvent (p, { 80.0f, 60.0f }), wheel);
        EXPECT_EQ (p.getFirstRow(), s.firstRowAfter) << s.dx << "," << s.dy;
    }

    // Fewer rows than before: the first row and the selection follow.
    p.scrollToRow (20);
    t.click (t.rowPoint (9)); // row 29
    ASSERT_EQ (p.getSelection(), std::set<int> { 29 });
    // Twelve rows leave 12 - 10 = 2 as the furthest first row. Row 29 is gone, so it must leave
    // the selection as well, or later actions would name a row that does not exist.
    p.setRows (panelTestRows (12), 0);
    EXPECT_EQ (p.getFirstRow(), 2);
    EXPECT_TRUE (p.getSelection().empty());
}

TEST_F (PlaylistPanelTest, HeaderClicksSortInTheirSequence)
{
    PanelUnderTest t (5);
    auto& p = t.panel;
    const auto l = p.layout();
    const juce::Point<int> title (l.titleX + 10, 12), length (l.lengthX + 5, 12), format (l.formatX + 1, 12);
    std::vector<std::pair<juce::String, bool>> requests;
    p.onSortRequested = [&] (const juce::String& key, bool ascending) { requests.emplace_back (key, ascending); };

    // Seven clicks, six requests: the format column does not sort. A repeated click turns the
    // direction round, and a change of column begins ascending again, even for the title, which
    // was descending when it was left.
    for (const auto at : { title, title, length, length, length, title, format })
        t.click (at);
    const std::vector<std::pair<juce::String, bool>> expected {
        { "Title", true }, { "Title", false }, { "Duration", true }, { "Duration", false },
        { "Duration", true }, { "Title", true },
    };
    EXPECT_EQ (requests, expected);
    // A header click must not fall through to the rows.
    EXPECT_TRUE (p.getSelection().empty());

    // With an empty playlist a header click does nothing at all.
    PanelUnderTest empty (0);
    // This panel has the same size as the first, so the same point hits its title column.
    bool asked = false;
    empty.panel.onSortRequested = [&] (const juce::String&, bool) { asked = true; };
    empty.click (title);
    EXPECT_FALSE (asked);
    // The sort key stays empty as well, so the header does not claim an order that was not asked
    // for.
    EXPECT_TRUE (empty.panel.getSortKey().isEmpty());
}

TEST_F (PlaylistPanelTest, TextSizeButtonsStopAtTheirLimits)
{
    PanelUnderTest t (5);
    auto& p = t.panel;
    std::vector<int> notified;
    p.onTextSizeChanged = [&] (int size) { notified.push_back (size); };
    const auto smaller = p.layout().smallerText.getCentre();
    const auto larger = p.layout().largerText.getCentre();

    // Zero and negative sizes count as not set and give 10. Others are held between 8 and 16, so 3
    // becomes 8 and 40 becomes 16.
    for (const auto& [size, expected] : { std::pair { 0, 10 }, { -4, 10 }, { 3, 8 }, { 40, 16 }, { 12, 12 } })
    {
        // The second argument turns the notification off, as for a size that is loaded and not
        // chosen by the user.
        p.setTextSize (size, false);
        EXPECT_EQ (p.getTextSize(), expected) << size;
        EXPECT_EQ (normalisePlaylistTextSize (size), expected);
    }
    EXPECT_TRUE (notified.empty());

    p.setTextSize (8, false);
    // Already at the smallest size: nothing changes and nothing is reported. That is why the list
    // of notifications at the end starts with 9.
    t.click (smaller);
    EXPECT_EQ (p.getTextSize(), 8);
    t.click (larger);
    EXPECT_EQ (p.getTextSize(), 9);
    // The row height follows the text: 17 at size 9, against 18 at size 10.
    EXPECT_EQ (p.rowHeight(), 17);
    p.setTextSize (16, false);
    // At 16 the larger button is without effect, and the smaller one then leads to 15.
    t.click (larger);
    t.click (smaller);
    EXPECT_EQ (notified, (std::vector<int> { 9, 15 }));
    EXPECT_EQ (p.tooltipAt (smaller), juce::String ("Decrease playlist text size"));
    EXPECT_EQ (p.tooltipAt (larger), juce::String ("Increase playlist text size"));
    EXPECT_EQ (p.tooltipAt (t.rowPoint (1)), juce::String());
}

TEST_F (PlaylistPanelTest, SelectionClicksAndTheDragPayloadsTheyLeadTo)
{
    PanelUnderTest t (6);
    auto& p = t.panel;
    // In JUCE this is the Ctrl key on Linux and Windows and the Cmd key on macOS.
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    // An unselected row drags as itself.
    EXPECT_EQ (p.dragDescriptionForRow (1), juce::String ("tarvelo-deck-queue-row:1:a1"));

    t.click (t.rowPoint (1));
    t.click (t.rowPoint (3), ctrl);
    t.click (t.rowPoint (5), ctrl);
    EXPECT_EQ (p.getSelection(), (std::set<int> { 1, 3, 5 }));
    // A row inside a multiple selection drags the media ids of all selected rows, while a row
    // outside it drags just itself and leaves the selection alone.
    EXPECT_EQ (p.dragDescriptionForRow (3), juce::String ("tarvelo-media-multi:a1,a3,a5"));
    EXPECT_EQ (p.dragDescriptionForRow (0), juce::String ("tarvelo-deck-queue-row:0:a0"));

    // The same asset twice is listed twice; blank ids are left out, and one
    // id left is a single row drag.
    auto rows = panelTestRows (6);
    // Setting rows again keeps the selection 1, 3, 5, because those indexes still exist; just the
    // ids behind them change.
    rows[5].mediaAssetId = "a1";
    p.setRows (rows, -1);
    EXPECT_EQ (p.dragDescriptionForRow (5), juce::String ("tarvelo-media-multi:a1,a3,a1"));
    // A single space counts as blank too. With rows 3 and 5 blank, a1 is the one id left, and the
    // payload goes back to the form for one row.
    rows[3].mediaAssetId = " ";
    rows[5].mediaAssetId = "";
    p.setRows (rows, -1);
    EXPECT_EQ (p.dragDescriptionForRow (1), juce::String ("tarvelo-deck-queue-row:1:a1"));

    // A press on a row of a multiple selection keeps it until the release,
    // which reduces it to that row.
    p.setRows (panelTestRows (6), -1);
    // The press cannot yet tell a click from the start of a drag. Reducing the selection at once
    // would make it impossible to drag several rows.
    t.press (t.rowPoint (3));
    EXPECT_EQ (p.getSelection(), (std::set<int> { 1, 3, 5 }));
    t.release (t.rowPoint (3));
    EXPECT_EQ (p.getSelection(), std::set<int> { 3 });

    // Shift selects the range from the anchor; Ctrl toggles; Ctrl+A all.
    t.click (t.rowPoint (0), shift);
    EXPECT_EQ (p.getSelection(), (std::set<int> { 0, 1, 2, 3 }));
    t.click (t.rowPoint (2), ctrl);
    EXPECT_EQ (p.getSelection(), (std::set<int> { 0, 1, 3 }));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('a', ctrl, 0)));
    EXPECT_EQ (p.getSelection().size(), 6u);
    // False hands the key on, so shortcuts elsewhere still get it.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('b', ctrl, 0)));

    // Double click plays the row under the pointer only.
    std::vector<int> played;
    p.onPlayRow = [&] (int row) { played.push_back (row); };
    p.mouseDoubleClick (test::makeMouseEvent (p, t.rowPoint (4).toFloat()));
    // There are six rows, so this point is in the empty part of the list and plays nothing.
    p.mouseDoubleClick (test::makeMouseEvent (p, t.rowPoint (8).toFloat()));
    EXPECT_EQ (played, std::vector<int> { 4 });
}

TEST_F (PlaylistPanelTest, MenusOfferTheirItemsAndReportTheChoices)
{
    PanelUnderTest t (6);
    auto& p = t.panel;
    // Row 2 is the loaded one, which decides what its menu offers.
    p.setRows (panelTestRows (6), 2);
    p.deckPlaying = true;
    // Mode 1 ticks Loop; mode 2, tried below, does not.
    p.repeatModeShown = 1;

    // Writes a menu as one line: the id and text of each item, a star for a tick, and section
    // headers in brackets. Ids are part of it because the result handlers go by them.
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        // The iterator stands before the first item at the start, so next has to be called before
        // each read.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.add (item.isSectionHeader ? "[" + item.text + "]"
                                            : juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : ""));
        }
        return items.joinIntoString (";");
    };
    EXPECT_EQ (itemsOf (p.buildRowMenu (2)), "1 Pause;2 Play;3 Play next;7 Duplicate;4 Remove;6 Loop *;5 Stop");
    p.deckPlaying = false;
    p.repeatModeShown = 2;
    EXPECT_EQ (itemsOf (p.buildRowMenu (2)), "2 Play;3 Play next;7 Duplicate;4 Remove;6 Loop;5 Stop");
    // Row 4 is not loaded, so Loop and Stop, which act on the loaded track, are left out.
    EXPECT_EQ (itemsOf (p.buildRowMenu (4)), "2 Play;3 Play next;7 Duplicate;4 Remove");
    p.playlistModeShown = true;
    EXPECT_EQ (itemsOf (p.buildPlaylistAreaMenu()), "1 Playlist Mode *;2 Remove all");
    p.automixModeShown = 1;
    p.automixDurationShown = 4.0;
    EXPECT_EQ (itemsOf (p.buildAutomixSettingsMenu()),
               "[Automix Mode];101   Full Track *;100   Skip Silence;[Automix Duration];102   8s;103   4s *;104   0s");

    juce::StringArray calls;
    const auto rowsText = [] (const std::vector<int>& rows)
    {
        juce::StringArray s;
        for (auto r : rows)
            s.add (juce::String (r));
        return s.joinIntoString (",");
    };
    p.onPauseRow = [&] (int r) { calls.add ("pause " + juce::String (r)); };
    p.onPlayRow = [&] (int r) { calls.add ("play " + juce::String (r)); };
    p.onPlayNext = [&] (int r) { calls.add ("next " + juce::String (r)); };
    p.onStopRow = [&] (int r) { calls.add ("stop " + juce::String (r)); };
    p.onLoopTrackToggled = [&] { calls.add ("loop"); };
    p.onRemoveRows = [&] (const std::vector<int>& r) { calls.add ("remove " + rowsText (r)); };
    p.onDuplicateRows = [&] (const std::vector<int>& r) { calls.add ("duplicate " + rowsText (r)); };
    p.onPlaylistModeToggled = [&] { calls.add ("mode"); };
    p.onRemoveAll = [&] { calls.add ("all"); };
    p.onAutomixModeChosen = [&] (int m) { calls.add ("automix " + juce::String (m)); };
    p.onAutomixDurationChosen = [&] (double s) { calls.add ("seconds " + juce::String (s, 1)); };

    // Rows 1 and 4 are selected while the menu below belongs to row 2, which shows what each
    // choice acts on.
    t.click (t.rowPoint (4));
    t.click (t.rowPoint (1), juce::ModifierKeys (juce::ModifierKeys::commandModifier));
    // Pause, play, play next and stop go to row 2, the menu's row, but duplicating takes the
    // selected rows 1 and 4. 0 is the result of a menu closed without a choice and calls nothing.
    for (const int id : { 1, 2, 3, 5, 6, 7, 0 })
        p.handleRowMenuResult (2, id);
    EXPECT_EQ (p.getSelection(), (std::set<int> { 1, 4 })); // duplicating keeps the selection
    p.handleRowMenuResult (2, PlaylistPanel::rowRemove);
    EXPECT_TRUE (p.getSelection().empty());
    p.handleRowMenuResult (2, PlaylistPanel::rowRemove); // nothing selected: nothing removed
    // With an empty selection duplicating does nothing; it does not fall back to the menu's row.
    p.handleRowMenuResult (2, PlaylistPanel::rowDuplicate);
    // Selects a row again, so that the clearing by Remove all can be seen.
    t.click (t.rowPoint (0));
    p.handlePlaylistAreaMenuResult (1);
    p.handlePlaylistAreaMenuResult (2);
    EXPECT_TRUE (p.getSelection().empty());
    // 100 and 101 choose the modes 0 and 1, 102 to 104 the durations 8, 4 and 0 s. 99 belongs to
    // no item and is ignored.
    for (const int id : { 100, 101, 102, 103, 104, 99 })
        p.handleAutomixSettingsMenuResult (id);
    EXPECT_EQ (calls.joinIntoString (";"),
               "pause 2;play 2;next 2;stop 2;loop;duplicate 1,4;remove 1,4;mode;all;"
               "automix 0;automix 1;seconds 8.0;seconds 4.0;seconds 0.0");
}

TEST_F (PlaylistPanelTest, AnOwnRowDragNearAnEdgeScrollsUntilTheEnd)
{
    PanelUnderTest t (30);
    auto& p = t.panel;
    juce::Component other;
    const juce::String row5 = "tarvelo-deck-queue-row:5:a5";
    // t = header height (22); the bottom zone starts at t + 180 - 22.
    p.itemDragMove (t.details (row5, &p, { 80, 190 }));
    EXPECT_EQ (p.getAutoScrollStep(), 1);
    // The scrolling goes on with the pointer at rest and ends by itself at row 20, where the step
    // returns to 0.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return p.getFirstRow() == 20 && p.getAutoScrollStep() == 0; }));

    p.itemDragMove (t.details (row5, &p, { 80, 10 }));
    EXPECT_EQ (p.getAutoScrollStep(), -1);
    p.itemDragMove (t.details (row5, &p, { 80, 100 })); // the middle stops it
    EXPECT_EQ (p.getAutoScrollStep(), 0);
    p.itemDragMove (t.details (row5, &p, { 295, 10 })); // beside the list
    EXPECT_EQ (p.getAutoScrollStep(), 0);
    // Entering is treated like moving, so a drag that comes in over an edge scrolls at once.
    p.itemDragEnter (t.details (row5, &p, { 80, 10 }));
    EXPECT_EQ (p.getAutoScrollStep(), -1);
    p.itemDragMove (t.details ("tarvelo-media:a1", &other, { 80, 10 })); // any other drag stops it
    EXPECT_EQ (p.getAutoScrollStep(), 0);
    p.itemDragMove (t.details (row5, &p, { 80, 10 }));
    // Leaving the panel has to stop the scrolling, as no further move would arrive to do it.
    p.itemDragExit (t.details (row5, &p, { 80, 10 }));
    EXPECT_EQ (p.getAutoScrollStep(), 0);
    // The message loop has not run since the step was turned upwards, so no row was scrolled in
    // between.
    EXPECT_EQ (p.getFirstRow(), 20);

    // Nothing to scroll: no auto-scroll.
    PanelUnderTest few (4);
    few.panel.itemDragMove (few.details ("tarvelo-deck-queue-row:1:a1", &few.panel, { 80, 190 }));
    EXPECT_EQ (few.panel.getAutoScrollStep(), 0);
}

TEST_F (PlaylistPanelTest, PicturesInEveryThemeAndTheSelectedRowsHighlight)
{
    for (const auto* theme : builtInThemes())
    {
        SCOPED_TRACE (theme->id.toStdString());
        // The theme is set before the panel is built and painted, so no colour of the previous
        // round can remain.
        useTheme (*theme);
        PanelUnderTest t (14);
        auto& p = t.panel;
        p.setSize (320, 300);
        p.setRows (panelTestRows (14), 1);
        p.deckPlaying = true;
        t.click ({ p.layout().lengthX + 5, 12 }); // sorted by duration
        // Rows 3 and 5 are selected with row 4 between them, which shows that the highlight does
        // not spread over the gap.
        t.click (t.rowPoint (3));
        t.click (t.rowPoint (5), juce::ModifierKeys (juce::ModifierKeys::commandModifier));
        p.setLoopPlaylistShownOn (true);
        const auto image = test::paintComponent (p);
        test::savePicture (image, "deck", "playlist-panel-" + shortName (*theme));

        // Well right of the title text and left of the duration column.
        const auto x = p.layout().lengthX - 40;
        // Even rows have the plain background and odd ones the alternate. The pixel is taken 6
        // above the middle of the row.
        for (const auto& [row, colour] : { std::pair { 3, theme->rowSelected }, { 5, theme->rowSelected },
                                           { 4, theme->rowBackground }, { 7, theme->rowBackgroundAlt } })
            EXPECT_TRUE (test::coloursClose (image.getPixelAt (x, t.rowPoint (row).y - 6), colour, 3)) << row;
        // The loaded row's bar at its left edge.
        EXPECT_TRUE (test::coloursClose (image.getPixelAt (2, t.rowPoint (1).y),
                                         test::composited (test::composited (theme->rowBackgroundAlt,
                                                                             theme->accent.withAlpha (0.1f)),
                                                           theme->accent.withAlpha (0.9f)),
                                         4));
    }

    // A panel shorter than 57 pixels shows its background and frame only.
    PanelUnderTest small (5);
    // One pixel below the limit, to test the limit itself.
    small.panel.setSize (200, 56);
    const auto image = test::paintComponent (small.panel);
    // (Above the toolbar buttons, which paint themselves.)
    EXPECT_EQ (test::countPixelsNear (image, currentTheme().playlistPanel1, 2, { 1, 1, 198, 26 }), 198 * 26);
}

// ---------------------------------------------------------------------------
// Drags through the real drag controller, moved by the real pointer.

namespace
{

// A parent window that offers the drag controller to the panel inside it. The panel leaves a
// margin, whose grey the tests use to see that the window is on screen.
struct PanelDragHost final : juce::Component, TarveloDragHost
{
    PanelDragHost()
    {
        setOpaque (true);
        setBounds (100, 100, 400, 300);
        addAndMakeVisible (panel);
        panel.setBounds (20, 20, 300, 237);
        panel.setRows (panelTestRows (6), -1);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    TarveloDragController& getDragController() override { return controller; }

    // Declared before the panel and therefore destroyed after it, so the controller outlives the
    // component that starts drags with it.
    TarveloDragController controller;
    PlaylistPanel panel;
};

} // namespace

class PlaylistPanelPointerTest : public test::UiTest
{
protected:
    // The pointer belongs to the whole X display, so moving it on a shared one would disturb other
    // windows and tests.
    bool wantsOwnDisplay() const override { return true; }

    void SetUp() override
    {
        // Skipping returns from here, so the common setup does not run without the program the
        // tests need.
        if (! test::haveProgram ("xdotool"))
            GTEST_SKIP() << "xdotool is needed";
        UiTest::SetUp();
    }

    // Runs one pointer command and then the message loop, so that the panel has received the
    // events before the next command. The assertion returns from this helper alone, which is why
    // the helper returns void; the test itself goes on.
    static void pointer (const std::vector<std::string>& args)
    {
        auto argv = args;
        argv.insert (argv.begin(), "xdotool");
        ASSERT_EQ (test::runCommand (argv).exitCode, 0);
        test::runMessageLoopFor (30);
    }
    static void moveTo (juce::Point<int> p) { pointer ({ "mousemove", std::to_string (p.x), std::to_string (p.y) }); }

    // Shows the host and waits until the panel is on screen and takes the
    // pointer.
    static bool showHost (PanelDragHost& host)
    {
        host.addToDesktop (0);
        host.setVisible (true);
        // This corner of the host lies right of and below the panel, which ends at x = 320 and y =
        // 257, so it shows the host's own grey.
        const auto corner = host.localPointToGlobal (juce::Point<int> (390, 290));
        return test::runMessageLoopUntil ([&] {
            // Lets the window be mapped and painted between two looks at the screen.
            test::runMessageLoopFor (20);
            return test::coloursClose (juce::Colour (test::screenPixel (test::guiDisplayName(), corner.x, corner.y)),
                                       juce::Colours::darkgrey, 8);
        }, 20000);
    }

    // The middle of a row as in the fixture above, turned into screen coordinates for the real
    // pointer.
    static juce::Point<int> screenRow (PlaylistPanel& panel, int row)
    {
        return panel.localPointToGlobal (juce::Point<int> (80, 24 + 18 * row + 9));
    }
};

TEST_F (PlaylistPanelPointerTest, DraggingOneRowMovesItAndASelectionCarriesItsMedia)
{
    PanelDragHost host;
    ASSERT_TRUE (showHost (host));
    std::vector<std::pair<int, int>> moves;
    int mediaDrops = 0;
    host.panel.onMoveRow = [&] (int from, int to) { moves.emplace_back (from, to); };
    host.panel.onMediaDropped = [&] (const juce::StringArray&) { ++mediaDrops; };

    // One row: pressed, dragged to row 4 and released there.
    const auto from = screenRow (host.panel, 1), to = screenRow (host.panel, 4);
    moveTo (from);
    pointer ({ "mousedown", "1" });
    // Six small moves instead of one jump, so the panel sees the pointer travel with the button
    // down: 54 pixels in steps of 9, the last one exactly on the target.
    for (int i = 1; i <= 6; ++i)
        moveTo (from + (to - from) * i / 6);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return host.controller.isDragActive(); }, 60000));
    EXPECT_EQ (host.controller.getActiveDragDetails().description.toString(),
               juce::String ("tarvelo-deck-queue-row:1:a1"));
    pointer ({ "mouseup", "1" });
    // Waits for both, since the callback and the end of the drag need not come in the same turn of
    // the loop.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! moves.empty() && ! host.controller.isDragActive(); }));
    EXPECT_EQ (moves, (std::vector<std::pair<int, int>> { { 1, 4 } }));

    // Three selected rows: a press on one of them drags their media ids;
    // dropped back on the panel they are not added a second time.
    const auto rowPress = [&] (int row, int extraModifiers)
    {
        return test::makeMouseEvent (host.panel, juce::Point<float> (80.0f, 24.0f + 18.0f * (float) row + 9.0f),
                                     juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extraModifiers));
    };
    // The selection is made with events passed straight to the panel; just the drag itself needs
    // the real pointer.
    host.panel.mouseDown (rowPress (0, 0));
    host.panel.mouseUp (rowPress (0, 0));
    for (const int row : { 2, 5 })
    {
        host.panel.mouseDown (rowPress (row, juce::ModifierKeys::commandModifier));
        host.panel.mouseUp (rowPress (row, juce::ModifierKeys::commandModifier));
    }
    ASSERT_EQ (host.panel.getSelection(), (std::set<int> { 0, 2, 5 }));
    const auto multiFrom = screenRow (host.panel, 2), multiTo = screenRow (host.panel, 3);
    moveTo (multiFrom);
    pointer ({ "mousedown", "1" });
    // Rows 2 and 3 are 18 pixels apart, so each move also goes 3 pixels sideways to make the path
    // long enough to count as a drag.
    for (int i = 1; i <= 6; ++i)
        moveTo (multiFrom + (multiTo - multiFrom) * i / 6 + juce::Point<int> (i * 3, 0));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return host.controller.isDragActive(); }, 60000));
    EXPECT_EQ (host.controller.getActiveDragDetails().description.toString(),
               juce::String ("tarvelo-media-multi:a0,a2,a5"));
    pointer ({ "mouseup", "1" });
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! host.controller.isDragActive(); }));
    // The media came from this panel, so the drop is ignored; the earlier move is still the only
    // one.
    EXPECT_EQ (mediaDrops, 0);
    EXPECT_EQ (moves.size(), 1u);
    EXPECT_EQ (host.panel.getSelection(), (std::set<int> { 0, 2, 5 })); // a drag keeps the selection
}

TEST_F (PlaylistPanelTest, ToolbarButtonsReportClicksAndDropOutWhenNarrow)
{
    PanelUnderTest t (3);
    auto& p = t.panel;
    juce::StringArray calls;
    p.onSavedPlaylistsClicked = [&] { calls.add ("saved"); };
    p.onLoopPlaylistClicked = [&] { calls.add ("loop"); };
    p.onShuffleClicked = [&] { calls.add ("shuffle"); };
    p.onAutoMixClicked = [&] { calls.add ("automix"); };
    const auto l = p.layout();
    EXPECT_EQ (p.savedPlaylistsButton().getBounds(), juce::Rectangle<int> (8, 233 - 23, 22, 22));
    EXPECT_EQ (p.autoMixButton().getBounds(), l.buttons[3]);
    EXPECT_EQ (p.shufflePlaylistButton().getTooltip(), juce::String ("Shuffle playlist"));

    // A right press on a button without a right-click action does nothing
    // (it never shuffles the run order by accident).
    juce::Component& shuffle = p.shufflePlaylistButton();
    shuffle.mouseDown (test::makeMouseEvent (shuffle, { 11.0f, 11.0f }, juce::ModifierKeys::rightButtonModifier));
    shuffle.mouseUp (test::makeMouseEvent (shuffle, { 11.0f, 11.0f }, juce::ModifierKeys::rightButtonModifier));
    // Runs the loop so that a click reported late would still be caught.
    test::runMessageLoopFor (50);
    EXPECT_TRUE (calls.isEmpty());

    // triggerClick posts the click instead of making it, so the calls arrive when the loop runs,
    // in the order they were posted.
    for (auto* b : { &p.savedPlaylistsButton(), &p.loopPlaylistButton(), &p.shufflePlaylistButton(), &p.autoMixButton() })
        b->triggerClick();
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return calls.size() == 4; }, 10000));
    EXPECT_EQ (calls.joinIntoString (","), juce::String ("saved,loop,shuffle,automix"));

    // Narrow panels leave out the buttons that do not fit, and every one
    // after them.
    p.setSize (80, 237);
    EXPECT_FALSE (p.savedPlaylistsButton().getBounds().isEmpty());
    EXPECT_FALSE (p.loopPlaylistButton().getBounds().isEmpty());
    EXPECT_TRUE (p.shufflePlaylistButton().getBounds().isEmpty());
    EXPECT_TRUE (p.autoMixButton().getBounds().isEmpty());
}
