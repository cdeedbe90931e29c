// The saved-playlist editor: its staged-edit contract (kept positions, new
// items at -1, removed positions), sort, reorder and drops; the right
// sidebar's drawer opening, refusing a second editor, closing with the
// destruction posted under a token, and the deck's render surfaces hidden
// for it and brought back from paint; and the deck view's create and update
// messages for each answer of a real media.db store.
#include "deck/DeckQueueAdapter.h"
#include "deck/views/RightSidebarComponent.h"
#include "deck/views/SavedPlaylistManagementDialog.h"
#include "deck/views/SidebarDeckComponent.h"
#include "library/MediaLibrary.h"

#include "library/LibraryTestSupport.h"
#include "support/GuiSession.h"
#include "ui/UiTest.h"
#include "ui/cartwall/DragPayloads.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace saved_playlist_editor_test
{
using Items = SavedPlaylistManagementDialog::Items;

// The position carries the save contract: zero or more is the place the item had in the stored
// playlist, and -1 marks an item the store has not seen yet.
deck::SavedPlaylistDefinitionItem editorItem (int position, const juce::String& id, const juce::String& title,
                                              int durationMs)
{
    return { position, id, title, durationMs };
}

// An empty title still takes its place between the commas, so a result such as ",Alpha" means that
// an untitled item comes first.
juce::String titlesOf (const Items& items)
{
    juce::StringArray parts;
    for (const auto& item : items)
        parts.add (item.title);
    return parts.joinIntoString (",");
}

// A dialog over fixed definitions, recording what it saves and shows.
class SavedPlaylistDialogTest : public UiTest
{
protected:
    // In create mode the inventory stays empty, otherwise it holds the single playlist "dpl_one"
    // with the given items. The loader captures those items by value, since it may run after this
    // call has returned. The save, status and close callbacks write into the fixture, so a dialog
    // must not outlive the test that made it.
    std::unique_ptr<SavedPlaylistManagementDialog> makeDialog (bool createMode, Items items = {})
    {
        deck::SavedPlaylistInventory inventory;
        inventory.ok = true;
        if (! createMode)
            inventory.playlists.push_back ({ "dpl_one", "One", (int) items.size() });
        SavedPlaylistManagementDialog::DraftDropSources sources;
        // Ids that start with "known" resolve to a new item of 1000 ms at position -1. Others,
        // such as "gone" or an empty id, fail and count as unavailable.
        sources.resolveAsset = [] (const juce::String& id, deck::SavedPlaylistDefinitionItem& out)
        {
            if (! id.startsWith ("known"))
                return false;
            out = editorItem (-1, id, "Title " + id, 1000);
            return true;
        };
        sources.assetForCue = [] (int bank, int slot) { return "known-cue-" + juce::String (bank) + "-" + juce::String (slot); };
        // A folder yields one id that resolves and one that does not, so a single folder drop
        // exercises both halves of the status text.
        sources.assetsInFolder = [] (const juce::String& folder) { return juce::StringArray { "known-" + folder, "gone" }; };
        sources.showStatus = [this] (const juce::String& text) { statuses.add (text); };
        auto dialog = std::make_unique<SavedPlaylistManagementDialog> (
            std::move (inventory),
            [items] (const juce::String& id)
            {
                deck::SavedPlaylistDefinition definition;
                // An id other than the one in the inventory comes back with ok false, the loader's
                // way of reporting a failed read.
                definition.ok = id == "dpl_one";
                definition.id = id;
                definition.displayName = "One";
                definition.items = items;
                return definition;
            },
            [this] (const juce::String& id, const juce::String& name, const Items& saved, const std::vector<int>& removed)
            {
                // The arguments are recorded before the answer is given, so a test can inspect
                // what was sent even when saveAnswer is false and the save is refused.
                savedId = id;
                savedName = name;
                savedItems = saved;
                savedRemoved = removed;
                return saveAnswer;
            },
            createMode, std::move (sources), [this] { ++closes; });
        dialog->setBounds (0, 0, 680, 500);
        return dialog;
    }

    // The editor reports text changes on a posted call: let them arrive.
    void drainEditorPosts()
    {
        // Posted calls are delivered in order, so once this one has run, the text changes posted
        // before it have been handled too.
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        ASSERT_TRUE (runMessageLoopUntil ([&reached] { return reached; }, 30000));
    }

    // The source stays null for payloads judged by their text alone. Saved-playlist rows need it,
    // because their payload does not say which list they came from.
    juce::DragAndDropTarget::SourceDetails dropOf (const juce::String& description, juce::Component* source = nullptr)
    {
        return { description, source, {} };
    }

    juce::StringArray statuses;
    juce::String savedId, savedName;
    Items savedItems;
    std::vector<int> savedRemoved;
    bool saveAnswer = true;
    int closes = 0;
};

TEST_F (SavedPlaylistDialogTest, RemovedLoadedItemsAreSentAsRemovedPositionsAndNewItemsAtMinusOne)
{
    auto dialog = makeDialog (false, { editorItem (0, "a", "A", 1000), editorItem (1, "b", "B", 2000),
                                       editorItem (2, "c", "C", 3000) });
    ASSERT_EQ (dialog->getDraftItems().size(), 3u) << "the first playlist loads while the dialog is built";
    EXPECT_EQ (dialog->getNameEditor().getText(), "One");
    auto& list = dialog->getDraftList();
    list.selectRow (0);
    // The last argument keeps the existing selection, so rows 0 and 2 are selected together. With
    // the default, row 2 would replace row 0 and only one position would be removed.
    list.selectRow (2, false, false);
    dialog->removeSelectedRows();
    // Of the three ids only "known-x" resolves. The empty id and "gone" are both counted, which
    // gives the 2 rejected items in the status text.
    dialog->stageAssetIds ({ "known-x", "", "gone" });
    EXPECT_EQ (statuses.joinIntoString ("|"), "Staged 1 item; 2 invalid or unavailable items rejected.");

    ASSERT_TRUE (dialog->getSaveButton().isEnabled());
    // No drain is needed before save here: the name is taken from the field at the moment of
    // saving, with the outer spaces trimmed.
    dialog->getNameEditor().setText ("  Renamed  ");
    dialog->save();
    EXPECT_EQ (savedId, "dpl_one");
    EXPECT_EQ (savedName, "Renamed");
    ASSERT_EQ (savedItems.size(), 2u);
    // "b" is now the first row but still carries its loaded position 1. That number identifies the
    // stored item, while the order of the vector gives the new order.
    EXPECT_EQ (savedItems[0].position, 1);
    EXPECT_EQ (savedItems[0].mediaAssetId, "b");
    EXPECT_EQ (savedItems[1].position, -1);
    EXPECT_EQ (savedItems[1].mediaAssetId, "known-x");
    // Positions 0 and 2 are removed and 1 is kept, so the three loaded positions are each
    // accounted for once. The store refuses an update that leaves one out.
    EXPECT_EQ (savedRemoved, (std::vector<int> { 0, 2 }));
    EXPECT_EQ (closes, 1);

    // A refused save keeps the dialog open with the draft as it was.
    saveAnswer = false;
    // The save callback now answers false. closes stays at 1 from the first save, which shows that
    // the dialog asks to be closed only after a true answer.
    dialog->save();
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (dialog->getDraftItems().size(), 2u);
    EXPECT_EQ (dialog->getRemovedPositions(), (std::vector<int> { 0, 2 }));
}

TEST_F (SavedPlaylistDialogTest, SortIsStableCaseInsensitiveAndASecondClickReverses)
{
    // "Alpha" and "alpha" are equal when case is ignored, and two items share the length 1000, so
    // both sorts have a tie whose order can be checked.
    auto dialog = makeDialog (false, { editorItem (0, "1", "beta", 3000), editorItem (1, "2", "Alpha", 1000),
                                       editorItem (2, "3", "alpha", 2000), editorItem (3, "4", "", 500),
                                       editorItem (4, "5", "Gamma", 1000) });
    dialog->sortDraftBy (SavedPlaylistDraftSortColumn::Title);
    // The untitled item sorts by its asset id ("4").
    EXPECT_EQ (titlesOf (dialog->getDraftItems()), ",Alpha,alpha,beta,Gamma");
    EXPECT_EQ (dialog->getDraftHeader().getSortColumn(), SavedPlaylistDraftSortColumn::Title);
    dialog->sortDraftBy (SavedPlaylistDraftSortColumn::Title);
    // Descending order is a sort of its own, not the ascending list read backwards, which would
    // have put "alpha" before "Alpha".
    EXPECT_EQ (titlesOf (dialog->getDraftItems()), "Gamma,beta,Alpha,alpha,") << "equal labels keep their order";
    EXPECT_FALSE (dialog->isSortAscending());
    dialog->sortDraftBy (SavedPlaylistDraftSortColumn::Length);
    // A new column starts ascending again. The lengths run 500, 1000, 1000, 2000, 3000, and the
    // two 1000s stay as the previous sort left them, Gamma before Alpha.
    EXPECT_EQ (titlesOf (dialog->getDraftItems()), ",Gamma,Alpha,alpha,beta");

    // Reordering by drag: rows 1 and 2 of five to the end, in order, selected.
    auto& list = dialog->getDraftList();
    list.selectRow (1);
    list.selectRow (2, false, false);
    // The target is an insertion slot counted before the rows are taken out. Slot 5 is the end of
    // five rows: lifting out Gamma and Alpha leaves three, so they land at rows 3 and 4, where the
    // selection follows them.
    ASSERT_TRUE (dialog->moveSelectedRowsTo (5));
    EXPECT_EQ (titlesOf (dialog->getDraftItems()), ",alpha,beta,Gamma,Alpha");
    EXPECT_EQ (dialog->selectedDraftRows(), (std::vector<int> { 3, 4 }));
    // A manual move breaks the sorted order, so the sort column is cleared and the header no
    // longer claims a sort.
    EXPECT_EQ (dialog->getSortColumn(), SavedPlaylistDraftSortColumn::None);
    // Five items have the slots 0 to 5, so 6 is out of range and the move is refused.
    EXPECT_FALSE (dialog->moveSelectedRowsTo (6));
    for (const auto& item : dialog->getDraftItems())
        EXPECT_GE (item.position, 0) << "reordering keeps the stored positions";

    // One item: sort clicks do nothing and no arrow is shown.
    auto single = makeDialog (false, { editorItem (0, "1", "only", 1000) });
    single->sortDraftBy (SavedPlaylistDraftSortColumn::Title);
    EXPECT_EQ (single->getDraftHeader().getSortColumn(), SavedPlaylistDraftSortColumn::None);
}

TEST_F (SavedPlaylistDialogTest, NameFieldStopsAt80CharactersAndABlankNameDisablesSave)
{
    auto dialog = makeDialog (true);
    EXPECT_EQ (dialog->getSaveButton().getButtonText(), "Create");
    EXPECT_FALSE (dialog->getPlaylistChooser().isVisible());
    auto& name = dialog->getNameEditor();
    // Checked before the name is touched: a new playlist starts without a name, so Save is
    // disabled from the start.
    EXPECT_FALSE (dialog->getSaveButton().isEnabled());
    name.setText ("   ");
    drainEditorPosts();
    EXPECT_FALSE (dialog->getSaveButton().isEnabled()) << "only spaces";
    name.setText ({});
    drainEditorPosts(); // the editor's own posted update of a set text
    // insertTextAtCaret takes the path of typed text, through the editor's input restrictions,
    // which setText bypasses. The limit would not be exercised by setting the text.
    name.insertTextAtCaret (juce::String::repeatedString ("x", 80));
    name.insertTextAtCaret ("y");
    EXPECT_EQ (name.getText().length(), 80) << "the 81st character is refused";
    drainEditorPosts();
    EXPECT_TRUE (dialog->getSaveButton().isEnabled()) << "an empty draft may be created";
    dialog->save();
    EXPECT_TRUE (savedItems.empty());
    EXPECT_EQ (savedName.length(), 80);
}

TEST_F (SavedPlaylistDialogTest, DropsStageResolvedIdsAndRefuseAnotherListsRows)
{
    auto dialog = makeDialog (true);
    // Each row gives a drag payload, the asset id it should add (empty for none) and the exact
    // status text. In "known-1,,gone" the empty entry is skipped, not rejected, so the count is 1;
    // stageAssetIds does count an empty id. A payload of nothing but blanks gets a message of its
    // own. The cue payload "tarvelo:2:7" reaches assetForCue as bank 2, slot 7.
    const struct
    {
        const char* description;
        const char* added;
        const char* status;
    } cases[] = {
        { "tarvelo-media-multi:known-1,,gone", "known-1", "Staged 1 item; 1 invalid or unavailable item rejected." },
        { "tarvelo-deck-queue-row:3:known-2", "known-2", "Staged 1 item." },
        { "tarvelo-media-folder:f", "known-f", "Staged 1 item; 1 invalid or unavailable item rejected." },
        { "tarvelo:2:7", "known-cue-2-7", "Staged 1 item." },
        { "tarvelo-media:gone", "", "1 invalid or unavailable item rejected." },
        { "tarvelo-media-multi: , ", "", "No valid or available items were found in that drop." },
    };
    // The cases share one dialog whose draft keeps growing, so each compares against the size
    // before its own drop and starts with cleared statuses.
    for (const auto& c : cases)
    {
        statuses.clear();
        const auto before = dialog->getDraftItems().size();
        const auto details = dropOf (c.description);
        if (juce::String (c.status).isNotEmpty())
        {
            // Interest depends on the kind of payload, not on whether its ids resolve:
            // "tarvelo-media:gone" is accepted as a drag and only rejected, with a message, when
            // dropped.
            ASSERT_TRUE (dialog->isInterestedInDragSource (details)) << c.description;
        }
        dialog->itemDropped (details);
        const auto& items = dialog->getDraftItems();
        if (juce::String (c.added).isEmpty())
        {
            EXPECT_EQ (items.size(), before) << c.description;
        }
        else
        {
            ASSERT_EQ (items.size(), before + 1) << c.description;
            EXPECT_EQ (items.back().mediaAssetId, c.added);
            EXPECT_EQ (items.back().position, -1);
        }
        EXPECT_EQ (statuses.joinIntoString ("|"), c.status) << c.description;
    }

    // Both drags carry the same payload text, so only the source component tells the dialog's own
    // rows, which may be reordered, from those of another list.
    juce::ListBox otherList;
    EXPECT_FALSE (dialog->isInterestedInDragSource (dropOf (dragPayload::savedPlaylistItems, &otherList)));
    EXPECT_TRUE (dialog->isInterestedInDragSource (dropOf (dragPayload::savedPlaylistItems, &dialog->getDraftList())));
    // makeDialog leaves importFiles unset, and without an importer the dialog declines file drags.
    EXPECT_FALSE (dialog->isInterestedInFileDrag ({ "/tmp/a.wav" })) << "no importer";
}

//==============================================================================
constexpr const char* asset1 = "media_0000000000a1";
constexpr const char* asset2 = "media_0000000000a2";
constexpr const char* asset3 = "media_0000000000a3";

// The deck view and the right sidebar over a real media.db.
class SavedPlaylistDrawerTest : public UiTest
{
protected:
    // The order matters. Opening the library comes first so that media.db is there to take the
    // asset rows, and the store reads at startup only after the library knows them. When the tools
    // are absent the test is skipped here with deck and sidebar still null, which the resets in
    // TearDown tolerate.
    void SetUp() override
    {
        UiTest::SetUp();
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        for (const auto* id : { asset1, asset2, asset3 })
            ASSERT_TRUE (sqliteRun (db(), assetInsertSql (id, "/music/" + juce::String (id) + ".wav")));
        // The rows were written straight into the database file, past the open library, so it has
        // to read its assets again before the ids resolve.
        ASSERT_TRUE (library.reloadAssets());
        ASSERT_TRUE (store.readAtStartup());

        deck = std::make_unique<SidebarDeckComponent>();
        deck->setQueueStore (&store);
        deck->onStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        sidebar = std::make_unique<RightSidebarComponent>();
        sidebar->setDeck (deck.get());
        sidebar->setBounds (0, 0, 380, 900);
        // These two callbacks are the only link between the views: the deck builds the dialog and
        // hands over its ownership, the sidebar shows it, and the sidebar's answer goes back to
        // the deck.
        deck->onShowSavedPlaylistDialog = [this] (const juce::String& title,
                                                  std::unique_ptr<SavedPlaylistManagementDialog> dialog)
        { return sidebar->showSavedPlaylistEditor (title, std::move (dialog)); };
        deck->onCloseSavedPlaylistEditor = [this] { sidebar->closeSavedPlaylistEditor(); };
    }
    void TearDown() override
    {
        // The sidebar was given a raw pointer to the deck, so it goes first. The deck in turn was
        // given a raw pointer to the store, a member that outlives this call.
        sidebar.reset();
        deck.reset();
        UiTest::TearDown();
    }

    juce::File db() const { return dir.file ("Tarvelo").getChildFile ("media.db"); }
    // Asks the database file itself, so a check sees what was really stored and not what the views
    // or the store hold in memory.
    juce::String sql (const juce::String& query) const { return sqliteAnswer (db(), query); }
    // This tells whether the dialog object exists, not whether it is showing. After a close it
    // still returns the old dialog until the posted destruction has run, while isEditorShowing is
    // already false.
    SavedPlaylistManagementDialog* editor() const
    {
        auto* drawer = sidebar->getDrawerHost().getDrawer();
        return drawer != nullptr ? &drawer->getDialog() : nullptr;
    }
    // Painting is what starts the return of the render surfaces, so the tests call paint directly
    // and need no window. The image's size does not matter.
    void paintDeck()
    {
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        deck->paint (g);
    }
    // A posted call that runs after everything posted before it.
    void drainPostedCalls()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        ASSERT_TRUE (runMessageLoopUntil ([&reached] { return reached; }, 30000));
    }

    TempDir dir;
    // Members are destroyed in reverse order, so the store goes before the library it refers to,
    // and the library before the directory that holds its database.
    MediaLibrary library;
    deck::DeckQueueAdapter store { library };
    std::unique_ptr<SidebarDeckComponent> deck;
    std::unique_ptr<RightSidebarComponent> sidebar;
    juce::StringArray statuses;
};

TEST_F (SavedPlaylistDrawerTest, EditorOpensOverTheDeckAndClosingRestoresCollapseAndSurfaces)
{
    // Starting collapsed gives the close something to restore: the sidebar must expand for the
    // editor and collapse again afterwards.
    sidebar->setCollapsed (true);
    deck->showSavedPlaylistCreate();
    ASSERT_NE (editor(), nullptr);
    EXPECT_TRUE (sidebar->isEditorShowing());
    EXPECT_FALSE (sidebar->isCollapsed()) << "a collapsed sidebar expands for the editor";
    EXPECT_FALSE (sidebar->getCollapseButton().isEnabled());
    EXPECT_FALSE (deck->isVisible());
    // The hide reasons are a set of bits, and bit 4 is the one held while the editor covers the
    // deck. Masking it leaves other reasons out of this check.
    EXPECT_EQ (deck->getSurfaceHideReasons() & 4, 4);
    EXPECT_FALSE (deck->areSurfacesVisible());
    EXPECT_EQ (sidebar->getDrawerHost().getDrawer()->getTitleLabel().getText(), "Create Playlist");
    EXPECT_EQ (editor()->getBounds().getY(), 36);

    // Starts as true so that only a call of the callback can make it false.
    bool reported = true;
    sidebar->onCollapsedChanged = [&reported] (bool collapsed) { reported = collapsed; };
    // The button is disabled, and triggerClick does nothing on a disabled button, so the handler
    // is called directly to show that it leaves the sidebar expanded.
    sidebar->getCollapseButton().onClick();
    EXPECT_FALSE (reported) << "the click reports the unchanged state";
    EXPECT_FALSE (sidebar->isCollapsed());

    // A second editor while one shows is refused and discarded.
    auto* first = editor();
    deck->showSavedPlaylistCreate();
    EXPECT_EQ (editor(), first);

    first->getNameEditor().setText ("Late Set");
    // The ids are staged as 2 then 1, against the order of their insertion in the library, so the
    // query below proves that the draft's order was stored.
    first->stageAssetIds ({ asset2, asset1 });
    first->save();
    EXPECT_EQ (statuses.joinIntoString ("|"), "Staged 2 items.|Created saved playlist \"Late Set\".");
    EXPECT_EQ (sql ("SELECT group_concat(media_asset_id, ',') FROM (SELECT i.media_asset_id FROM "
                    "deck_saved_playlist_items i JOIN deck_saved_playlists p ON p.id = i.playlist_id "
                    "WHERE p.display_name = 'Late Set' ORDER BY i.position);"),
               juce::String (asset2) + "," + asset1);
    // save() is still a call on the dialog when it leads to the close, so deleting the dialog
    // there would destroy an object whose method is running. It is therefore hidden at once and
    // destroyed from a posted call.
    EXPECT_FALSE (sidebar->isEditorShowing()) << "closed at once";
    EXPECT_NE (editor(), nullptr) << "destroyed only on a later turn";
    EXPECT_TRUE (sidebar->isCollapsed()) << "collapsed again as before";
    EXPECT_TRUE (sidebar->getCollapseButton().isEnabled());
    drainPostedCalls();
    EXPECT_EQ (editor(), nullptr);

    // Expanded this time: the deck comes back and its paint restores the surfaces.
    sidebar->setCollapsed (false);
    deck->showSavedPlaylistManagement ("nothere");
    ASSERT_NE (editor(), nullptr);
    EXPECT_EQ (editor()->getNameEditor().getText(), "Late Set") << "an unknown id opens on the first playlist";
    // A component can hold keyboard focus only while it is showing, so the second half lets the
    // check pass where the sidebar has no visible window.
    EXPECT_TRUE (editor()->getNameEditor().hasKeyboardFocus (false) || ! editor()->isShowing());
    sidebar->closeSavedPlaylistEditor();
    // Closing brings the deck back at once but only marks the surfaces for restoring. They stay
    // hidden until the deck has painted itself.
    EXPECT_TRUE (deck->isVisible());
    EXPECT_TRUE (deck->isSurfaceRestorePending());
    EXPECT_EQ (deck->getSurfaceHideReasons() & 4, 4) << "still hidden until the deck paints";
    paintDeck();
    // The restore finishes on a later turn after the paint, so the test waits. Zero also shows
    // that no other hide reason was left behind.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return deck->getSurfaceHideReasons() == 0; }, 30000));
    EXPECT_TRUE (deck->areSurfacesVisible());
}

TEST_F (SavedPlaylistDrawerTest, ReopeningBeforeThePostedDestroyKeepsTheNewEditor)
{
    deck->showSavedPlaylistCreate();
    auto* first = editor();
    ASSERT_NE (first, nullptr);
    first->getCancelButton().triggerClick();
    // Waits for the editor to stop showing, not for its destruction: waiting for a null editor
    // would let the posted call run and lose the very overlap this test needs.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! sidebar->isEditorShowing(); }, 30000));
    // The close's destruction is posted; open again before it runs.
    deck->showSavedPlaylistCreate();
    auto* second = editor();
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (sidebar->isEditorShowing());
    // Lets the first close's posted destruction run. Its token belongs to the earlier editor, so
    // it must leave the second one, and the hidden surfaces, alone.
    drainPostedCalls();
    EXPECT_EQ (editor(), second) << "the stale close leaves the newer editor";
    EXPECT_TRUE (sidebar->isEditorShowing());
    EXPECT_EQ (deck->getSurfaceHideReasons() & 4, 4);
    savePicture (paintComponent (*sidebar), "deck", "saved-playlist-drawer-empty");

    sidebar->getDrawerHost().getDrawer()->getCloseButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return editor() == nullptr; }, 30000));
}

TEST_F (SavedPlaylistDrawerTest, EveryCloseTellsTheOwnerWhichWidthTheSidebarTakesAgain)
{
    // Opened over a collapsed sidebar, then closed by the drawer's own
    // close button: the owner hears of it with the sidebar collapsed again,
    // so the window does not keep a blank sidebar at full width.
    std::vector<bool> closedCollapsed;
    // The collapsed state is sampled inside the callback, so the test fails if the owner is told
    // before the sidebar has taken its earlier width again.
    sidebar->onEditorClosed = [this, &closedCollapsed] { closedCollapsed.push_back (sidebar->isCollapsed()); };
    for (const bool startCollapsed : { true, false })
    {
        sidebar->setCollapsed (startCollapsed);
        deck->showSavedPlaylistCreate();
        ASSERT_NE (editor(), nullptr);
        // The first pass starts with nothing recorded and the second with the one close before it,
        // so an entry added by the opening would show here.
        EXPECT_TRUE (closedCollapsed.size() == (startCollapsed ? 0u : 1u)) << "nothing heard while it opens";
        sidebar->getDrawerHost().getDrawer()->getCloseButton().triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([this] { return editor() == nullptr; }, 30000));
    }
    EXPECT_EQ (closedCollapsed, (std::vector<bool> { true, false }));

    // The editor's own Cancel is heard the same way; a close with nothing
    // open is not.
    deck->showSavedPlaylistCreate();
    editor()->getCancelButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return editor() == nullptr; }, 30000));
    // Nothing is open any more, so this close adds no entry: two from the loop and one from Cancel
    // make 3.
    sidebar->closeSavedPlaylistEditor();
    EXPECT_EQ (closedCollapsed.size(), 3u);
}

TEST_F (SavedPlaylistDrawerTest, CreateAndUpdateReportEachAnswerOfTheStore)
{
    deck::SavedPlaylistDefinitionItem i1, i2, i3;
    ASSERT_TRUE (store.definitionItemForAsset (asset1, i1));
    ASSERT_TRUE (store.definitionItemForAsset (asset2, i2));
    ASSERT_TRUE (store.definitionItemForAsset (asset3, i3));
    const auto gone = editorItem (-1, "media_00000000dead", "x", 1);

    // One call for each answer: the name is trimmed before it is stored, a blank name is refused,
    // "OPENER" clashes with "Opener" since case is ignored, an item whose asset is not in the
    // library is refused, and an empty playlist is allowed.
    EXPECT_TRUE (deck->createSavedPlaylistFromDraft ("  Opener ", { i1, i2, i3 }));
    EXPECT_FALSE (deck->createSavedPlaylistFromDraft ("   ", {}));
    EXPECT_FALSE (deck->createSavedPlaylistFromDraft ("OPENER", {}));
    EXPECT_FALSE (deck->createSavedPlaylistFromDraft ("Other", { gone }));
    EXPECT_TRUE (deck->createSavedPlaylistFromDraft ("Second", {}));
    EXPECT_EQ (statuses.joinIntoString ("|"), "Created saved playlist \"Opener\".|"
                                              "Enter a playlist name up to 80 characters.|"
                                              "Another saved playlist already uses that name.|"
                                              "One or more playlist items are no longer available.|"
                                              "Created saved playlist \"Second\".");
    statuses.clear();

    const auto inventory = store.savedPlaylists();
    ASSERT_EQ (inventory.playlists.size(), 2u);
    const auto id = inventory.playlists[0].id;
    auto read = store.readPlaylistDefinition (id);
    ASSERT_EQ (read.items.size(), 3u);
    // The draft keeps the stored item at position 1 and adds i3 as a new item. The stored entry
    // for the same asset at position 2 is removed, so the result is asset2 followed by asset3.
    const Items kept { read.items[1], i3 };
    EXPECT_FALSE (deck->updateSavedPlaylistFromDraft (id, "", kept, { 0, 2 }));
    EXPECT_FALSE (deck->updateSavedPlaylistFromDraft (id, "second", kept, { 0, 2 }));
    EXPECT_FALSE (deck->updateSavedPlaylistFromDraft ("dpl_nothere", "Opener", kept, { 0, 2 }));
    EXPECT_FALSE (deck->updateSavedPlaylistFromDraft (id, "Opener", kept, { 0 })) << "position 2 neither kept nor removed";
    EXPECT_TRUE (deck->updateSavedPlaylistFromDraft (id, " Opener 2 ", kept, { 0, 2 }));
    // The same arguments as the successful call before it. The stored playlist now has two items
    // while these still describe the three that were read, so the store answers that it changed.
    EXPECT_FALSE (deck->updateSavedPlaylistFromDraft (id, "Opener 2", kept, { 0, 2 })) << "read before the last save";
    EXPECT_EQ (statuses.joinIntoString ("|"), "Enter a playlist name up to 80 characters.|"
                                              "Another saved playlist already uses that name.|"
                                              "The saved playlist no longer exists.|"
                                              "The saved playlist changed. Reopen it and try again.|"
                                              "Updated saved playlist \"Opener 2\".|"
                                              "The saved playlist changed. Reopen it and try again.");
    EXPECT_EQ (sql ("SELECT group_concat(media_asset_id, ',') FROM (SELECT i.media_asset_id FROM "
                    "deck_saved_playlist_items i WHERE i.playlist_id = '" + id + "' ORDER BY i.position);"),
               juce::String (asset2) + "," + asset3);
    statuses.clear();

    // A database that refuses the writes: the store's own text follows.
    ASSERT_TRUE (sqliteRun (db(), "CREATE TRIGGER refuse_items BEFORE INSERT ON deck_saved_playlist_items "
                                  "BEGIN SELECT RAISE(ABORT, 'items refused'); END;"));
    // A fresh read is needed: with the earlier items the update would be refused as changed before
    // it reached a write.
    read = store.readPlaylistDefinition (id);
    // The draft needs an item, because an empty playlist inserts no item rows and the trigger
    // would not fire.
    EXPECT_FALSE (deck->createSavedPlaylistFromDraft ("Third", { i1 }));
    // The items are just as they were read, yet saving them inserts item rows again, so this
    // update meets the trigger too.
    EXPECT_FALSE (deck->updateSavedPlaylistFromDraft (id, "Opener 3", read.items, {}));
    ASSERT_EQ (statuses.size(), 2);
    EXPECT_TRUE (statuses[0].startsWith ("Couldn't create the saved playlist: ")) << statuses[0];
    EXPECT_TRUE (statuses[0].contains ("items refused")) << statuses[0];
    EXPECT_TRUE (statuses[1].startsWith ("Couldn't update the saved playlist: ")) << statuses[1];
    EXPECT_TRUE (statuses[1].contains ("items refused")) << statuses[1];
    EXPECT_EQ (sql ("SELECT count(*) FROM deck_saved_playlists;"), "2") << "nothing half-written";
}

TEST_F (SavedPlaylistDrawerTest, DropSourcesDoNothingOnceTheDeckViewIsGone)
{
    int cueCalls = 0;
    deck->mediaAssetIdForCue = [&cueCalls] (int, int)
    {
        ++cueCalls;
        return juce::String (asset3);
    };
    deck->libraryFolderAssetIds = [] (const juce::String&) { return juce::StringArray { asset1, asset2 }; };
    juce::StringArray imported;
    // This importer answers before it returns, so the ids can be checked right after the call
    // without running the message loop.
    deck->onFilesDroppedOnDraft = [&imported] (const juce::StringArray& paths, std::function<void (juce::StringArray)> done)
    {
        imported.addArray (paths);
        done ({ asset1 });
    };
    // The sources are held by value and outlive the deck view, as they can in an open dialog, so
    // each callback has to notice for itself that the view is gone.
    const auto sources = deck->savedPlaylistDraftDropSources();
    deck::SavedPlaylistDefinitionItem item;
    ASSERT_TRUE (sources.resolveAsset (asset2, item));
    EXPECT_EQ (item.position, -1);
    EXPECT_EQ (item.title, juce::String ("Title ") + asset2);
    EXPECT_FALSE (sources.resolveAsset ("media_00000000dead", item));
    EXPECT_EQ (sources.assetForCue (1, 2), asset3);
    EXPECT_EQ (sources.assetsInFolder ("f").size(), 2);
    juce::StringArray ids;
    sources.importFiles ({ "/tmp/x.wav" }, [&ids] (juce::StringArray got) { ids = got; });
    EXPECT_EQ (ids, juce::StringArray { asset1 });
    sources.showStatus ("hello");
    EXPECT_EQ (statuses.joinIntoString ("|"), "hello");

    // The sidebar lets go of its raw deck pointer before the deck is deleted. The later reset in
    // TearDown then finds an empty pointer.
    sidebar->setDeck (nullptr);
    deck.reset();
    item = {};
    EXPECT_FALSE (sources.resolveAsset (asset2, item));
    EXPECT_EQ (sources.assetForCue (1, 2), juce::String());
    // Still 1 from the call made while the deck lived: the hook was not reached again, and the
    // empty id came from the source itself.
    EXPECT_EQ (cueCalls, 1);
    EXPECT_TRUE (sources.assetsInFolder ("f").isEmpty());
    bool called = false;
    sources.importFiles ({ "/tmp/y.wav" }, [&called] (juce::StringArray) { called = true; });
    // With the view gone the completion callback is dropped, not called with an empty list, so a
    // caller must not depend on hearing back.
    EXPECT_FALSE (called);
    EXPECT_EQ (imported.size(), 1);
    sources.showStatus ("gone");
    EXPECT_EQ (statuses.size(), 1);
}

TEST_F (SavedPlaylistDrawerTest, FilesDroppedOnTheEditorListAreStagedAndOnItsHeaderIgnored)
{
    ASSERT_TRUE (store.appendAssets ({ asset1, asset2 }));
    // The saved playlist is created empty, so the items counted in the draft at the end can only
    // have come from the file drop.
    ASSERT_TRUE (deck->createSavedPlaylistFromDraft ("Show", {}));
    juce::StringArray droppedOnDeck, importedPaths;
    sidebar->onFilesDropped = [&droppedOnDeck] (const juce::StringArray& paths) { droppedOnDeck.addArray (paths); };
    deck->onFilesDroppedOnDraft = [&importedPaths] (const juce::StringArray& paths,
                                                    std::function<void (juce::StringArray)> done)
    {
        importedPaths.addArray (paths);
        done ({ asset3, asset1 });
    };

    // The same sidebar entry point serves both targets. With no editor open the paths go to the
    // sidebar's own callback, and with one open the drop point decides.
    sidebar->filesDropped ({ "/a.wav" }, 100, 400);
    EXPECT_EQ (droppedOnDeck, juce::StringArray { "/a.wav" }) << "no editor: the sidebar's own drop";

    deck->showSavedPlaylistManagement ({});
    ASSERT_NE (editor(), nullptr);
    // At y 41 the drop falls on the drawer's header and is swallowed: it reaches neither the
    // importer nor the sidebar's own callback. The next drop, at y 600, lands on the list.
    sidebar->filesDropped ({ "/b.wav" }, 100, 31 + 10);
    EXPECT_TRUE (importedPaths.isEmpty()) << "the drawer's header takes no files";
    sidebar->filesDropped ({ "/c.wav" }, 100, 600);
    EXPECT_EQ (importedPaths, juce::StringArray { "/c.wav" });
    ASSERT_EQ (editor()->getDraftItems().size(), 2u);
    // The draft follows the order in which the importer answered, asset3 before asset1, and both
    // items are new, hence position -1.
    EXPECT_EQ (editor()->getDraftItems()[0].mediaAssetId, asset3);
    EXPECT_EQ (editor()->getDraftItems()[0].position, -1);
    // Still the single path from before the editor opened, so neither later drop fell through to
    // the deck.
    EXPECT_EQ (droppedOnDeck.size(), 1);
    savePicture (paintComponent (*sidebar), "deck", "saved-playlist-drawer");
}
} // namespace saved_playlist_editor_test
