// The sidebar deck view over a fake controller, an in-memory run order that
// can refuse writes and an in-memory hot cue store: its layout sums, the run
// order edits keeping the loaded row, drops on the deck, the CUE decision,
// the jog and the scrub, the listen switch and the waveform poll's bins and
// states. The run order edits again over the media library's own store,
// whose table a trigger can make refuse deletions.
#include "deck/views/SidebarDeckComponent.h"

#include "deck/DeckQueueAdapter.h"
#include "library/MediaLibrary.h"
#include "ui/cartwall/DragPayloads.h"

#include "library/LibraryTestSupport.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// Records the calls it overrides as text, so a test compares the exact sequence of commands as one
// joined string. Only load and togglePlayPause change the state. A seek, a jog or a cue press
// leaves the position where the test put it.
class SideDeckFakeController final : public deck::NullDeckController
{
public:
    deck::DeckViewState state;
    // Fractions and seconds are written with three decimals, so a seek to a quarter of the track
    // reads "seek 0.250".
    juce::StringArray calls;
    // Handed out by cuePress. A test that gets 42 back from the view knows the token came from
    // here and not from a default of 0.
    std::int64_t nextToken = 42;

    deck::DeckViewState viewState() override { return state; }
    void load (const juce::File& file) override
    {
        // The file name without its folder, so "/music/c.wav" from the memory queue is recorded as
        // "load c.wav".
        calls.add ("load " + file.getFileName());
        // Ready at once, but not playing: playback has to be started by a later call, which is how
        // a test can tell loading from playing.
        state.state = deck::DeckLoadState::Ready;
        state.title = file.getFileNameWithoutExtension();
        state.durationSeconds = 100.0;
        state.positionSeconds = 0.0;
        state.isPlaying = false;
        state.canTransport = state.canSeek = true;
    }
    void seekToFraction (double f) override { calls.add ("seek " + juce::String (f, 3)); }
    void stopAtFraction (double f) override { calls.add ("stopAt " + juce::String (f, 3)); }
    std::int64_t cuePress (double f) override
    {
        calls.add ("cuePress " + juce::String (f, 3));
        return nextToken;
    }
    void cueRelease (std::int64_t token) override { calls.add ("cueRelease " + juce::String (token)); }
    void togglePlayPause() override
    {
        calls.add ("toggle");
        // The flip lets a pause followed by a resume bring the deck back to playing, as the scrub
        // test needs.
        state.isPlaying = ! state.isPlaying;
    }
    void stop() override { calls.add ("stop"); }
    void beginJog() override { calls.add ("beginJog"); }
    void setJogTarget (double seconds) override { calls.add ("jog " + juce::String (seconds, 3)); }
    void releaseJog() override { calls.add ("releaseJog"); }
};

// The run order in memory, written through like the library's: every edit
// either commits or, while `refuseWrites` is set, leaves the rows as they were.
class SideDeckMemoryQueue final : public deck::DeckQueueStore
{
public:
    std::vector<deck::DeckQueueEntry> stored;
    // Counts on through clear() and through a test emptying `stored`, so a row id is not used
    // twice within one test and two rows of the same asset still differ.
    std::int64_t nextRowId = 1;
    bool refuseWrites = false;

    // Goes straight to add(), so seeding works whatever `refuseWrites` says.
    void seed (std::initializer_list<const char*> ids)
    {
        for (auto* id : ids)
            add (id);
    }
    juce::StringArray ids() const
    {
        juce::StringArray out;
        for (const auto& e : stored)
            out.add (e.mediaAssetId);
        return out;
    }

    std::vector<deck::DeckQueueEntry> rows() override { return stored; }
    bool appendAsset (const juce::String& id) override
    {
        if (refuseWrites)
            return false;
        add (id);
        return true;
    }
    bool appendAssets (const juce::StringArray& ids) override
    {
        // Checked before the first row is added, so a refused batch leaves none of its rows
        // behind.
        if (refuseWrites)
            return false;
        for (const auto& id : ids)
            add (id);
        return true;
    }
    bool removeAt (int index) override
    {
        // An index outside the rows is refused like a failed write, before anything is erased.
        if (refuseWrites || index < 0 || index >= (int) stored.size())
            return false;
        stored.erase (stored.begin() + index);
        return true;
    }
    bool clear() override
    {
        if (refuseWrites)
            return false;
        stored.clear();
        return true;
    }
    bool move (int from, int to) override
    {
        const int n = (int) stored.size();
        if (refuseWrites || from < 0 || from >= n || to < 0 || to >= n)
            return false;
        // A copy, because the erase below destroys the element. It carries its row id along, so
        // the moved row keeps its identity.
        auto row = stored[(size_t) from];
        stored.erase (stored.begin() + from);
        // `to` is the index in the finished list, counted after the erase. Moving 0 to 3 in
        // a,b,c,d,e erases a, leaving b,c,d,e, and inserts it at 3, giving b,c,d,a,e. Moving to
        // the last index inserts at the end.
        stored.insert (stored.begin() + to, row);
        return true;
    }
    bool reorder (const std::vector<int>& order) override
    {
        if (refuseWrites || order.size() != stored.size())
            return false;
        std::vector<deck::DeckQueueEntry> next;
        // `order` holds old indexes in their new places: { 4, 3, 2, 1, 0 } turns a,b,c,d,e into
        // e,d,c,b,a. The new list is built aside because the old one is still being read.
        for (int i : order)
            next.push_back (stored[(size_t) i]);
        stored = next;
        return true;
    }
    // The path need not exist: the fake controller takes the name from it and opens nothing.
    juce::String playableFileFor (const juce::String& id) override { return "/music/" + id + ".wav"; }
    juce::String assetTitle (const juce::String& id) override { return id; }

    // From here down the saved playlist calls keep no state and answer with constants. The tests
    // work on the run order alone.
    deck::SavedPlaylistInventory savedPlaylists() override { return {}; }
    bool isValidPlaylistName (const juce::String&) override { return false; }
    deck::SavedPlaylistSaveResult saveAsPlaylist (const juce::String&, bool) override
    {
        return deck::SavedPlaylistSaveResult::Failed;
    }
    bool loadPlaylist (const juce::String&) override { return false; }
    bool appendPlaylist (const juce::String&) override { return false; }
    bool deletePlaylist (const juce::String&) override { return false; }
    deck::SavedPlaylistDefinition readPlaylistDefinition (const juce::String&) override { return {}; }
    bool definitionItemForAsset (const juce::String&, deck::SavedPlaylistDefinitionItem&) override { return false; }
    int createPlaylist (const juce::String&, const std::vector<deck::SavedPlaylistDefinitionItem>&) override { return 4; }
    int renamePlaylist (const juce::String&, const juce::String&) override { return 4; }
    int updatePlaylistDefinition (const juce::String&, const juce::String&,
                                  const std::vector<deck::SavedPlaylistDefinitionItem>&, const std::vector<int>&) override
    {
        return 6;
    }
    int saveAssetsAsPlaylist (const juce::String&, const std::vector<deck::PlaylistImportItem>&, bool) override
    {
        return 5;
    }
    bool playlistPathIdentities (deck::PlaylistPathIndex&) override { return false; }
    bool readPlaylistForExport (const juce::String&, std::vector<deck::SavedPlaylistExportItem>&, juce::String&) override
    {
        return false;
    }
    juce::String lastError() override { return {}; }

private:
    void add (const juce::String& id)
    {
        deck::DeckQueueEntry e;
        e.mediaAssetId = id;
        e.title = id;
        e.available = true;
        // The same length the fake controller reports after a load, so row and deck agree.
        e.durationSeconds = 100.0;
        e.rowId = nextRowId++;
        stored.push_back (e);
    }
};

// One list of markers whatever asset is asked for: the asset id is ignored, so a test that needs a
// fresh track has to clear `markers` itself.
class SideDeckMemoryMarkers final : public deck::DeckMarkerStore
{
public:
    std::vector<deck::DeckMarker> markers;

    deck::DeckMarkerRead markersOf (const juce::String&) override { return { markers, true }; }
    bool addMarker (const juce::String&, const deck::DeckMarker& m) override
    {
        markers.push_back (m);
        // Numbered from the size after the push, so the first marker becomes "uid1". The uid is
        // what moveMarker later finds it by, and it starts again at "uid1" once a test clears the
        // list.
        markers.back().cueUid = "uid" + juce::String ((int) markers.size());
        return true;
    }
    bool moveMarker (const juce::String&, const deck::DeckMarker& m, double seconds) override
    {
        // Matched by uid alone. A marker that is not found changes nothing and still reports
        // success.
        for (auto& x : markers)
            if (x.cueUid == m.cueUid)
                x.positionSeconds = seconds;
        return true;
    }
    // These three accept the request and change nothing, so a label or colour a test reads back is
    // the one addMarker was given.
    bool setLabel (const juce::String&, const deck::DeckMarker&, const juce::String&) override { return true; }
    bool setColour (const juce::String&, const deck::DeckMarker&, std::uint32_t) override { return true; }
    bool deleteMarker (const juce::String&, const deck::DeckMarker&) override { return true; }
};

// Wires the view to the three fakes. They are declared before `view`, so they outlive it, and the
// members are public because the edit lambdas in the tests reach them through a reference to this
// class.
class SidebarDeckComponentTest : public test::UiTest
{
public:
    SideDeckFakeController controller;
    SideDeckMemoryQueue queue;
    SideDeckMemoryMarkers markerStore;
    std::unique_ptr<SidebarDeckComponent> view;

    void SetUp() override
    {
        UiTest::SetUp();
        // Filled before the store is attached, since several tests play a row straight away
        // without calling refreshPlaylist().
        queue.seed ({ "a", "b", "c", "d", "e" });
        view = std::make_unique<SidebarDeckComponent>();
        view->setSize (380, 900);
        view->setController (&controller);
        view->setQueueStore (&queue);
        view->setMarkerStore (&markerStore);
    }
    void TearDown() override
    {
        // The view goes first, while the controller and the stores it points to still exist and
        // before the base fixture tears down.
        view.reset();
        UiTest::TearDown();
    }

    PlaylistPanel& panel() { return view->getPlaylistPanel(); }
    int current() { return view->getPlayback().getCurrentRow(); }
    juce::String loadedId() { return view->getPlayback().getLoadedAssetId(); }
};
} // namespace

// Checks the layout as plain arithmetic, with no component built. The two inputs after width and
// height stay at 50 and 16 throughout.
TEST (SidebarDeckLayoutTest, SumsOfTheLayout)
{
    // Below 21 px everything is empty.
    for (auto [w, h] : { std::pair { 20, 900 }, std::pair { 380, 20 } })
    {
        // Each pass makes one side 20 and leaves the other ample, so either side alone must be
        // enough to empty the layout.
        const auto l = SidebarDeckLayout::compute (w, h, 50, 16);
        EXPECT_TRUE (l.header.isEmpty() && l.jog.isEmpty() && l.playlist.isEmpty() && l.card.isEmpty()) << w << "x" << h;
    }
    // A full header: the zoomed strip 82, the info row 28, the whole-track strip 31.
    const auto l = SidebarDeckLayout::compute (380, 900, 50, 16);
    // The three strips checked below take 82 + 28 + 31 = 141 of these 162 pixels; the other 21 lie
    // outside them.
    EXPECT_EQ (l.header.getHeight(), 162);
    EXPECT_EQ (l.overview.getHeight(), 82);
    EXPECT_EQ (l.infoRow.getHeight(), 28);
    EXPECT_EQ (l.waveform.getHeight(), 31);
    // As wide as the header is high, at this size.
    EXPECT_EQ (l.jog.getWidth(), 162);
    EXPECT_GT (l.playlist.getHeight(), 0);
    // Pad 4 lies 49 pixels below pad 0, the step from one row of pads to another.
    EXPECT_EQ (l.pads[4].getY() - l.pads[0].getY(), 49);
    // Width 115 (W = 95): a jog wheel of 1; width 114 (W = 94): none.
    EXPECT_EQ (SidebarDeckLayout::compute (115, 900, 50, 16).jog.getWidth(), 1);
    // One pixel narrower than the case above. The usable width is the given width less 20, so 114
    // leaves 94 and the wheel's width falls from 1 to 0.
    EXPECT_EQ (SidebarDeckLayout::compute (114, 900, 50, 16).jog.getWidth(), 0);
}

TEST (SidebarDeckWaveformTest, PollBinsAndStatesBecomeScenePeaks)
{
    const WaveformBins values { -32767, 32767, 16384, 0, 8192, -8192, 32767, 1, 2 }; // one bin and a partial one
    // Seven values make a bin, so nine give one bin and the trailing 1 and 2 are dropped.
    const auto bins = waveformBinsFromPoll (values);
    ASSERT_EQ (bins.size(), 1u);
    EXPECT_FLOAT_EQ (bins[0].min, -1.0f);
    EXPECT_FLOAT_EQ (bins[0].max, 1.0f);
    // Values are divided by 32767, which makes both extremes exactly 1. 16384 then gives 0.500015
    // and 8192 gives 0.250008, hence the tolerance here and on the next line.
    EXPECT_NEAR (bins[0].rms, 0.5f, 1e-4f);
    EXPECT_NEAR (bins[0].lowMid, 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ (bins[0].high, 1.0f);

    EXPECT_EQ (peakStateForPoll (DeckWaveformPoll::waiting), 2);
    EXPECT_EQ (peakStateForPoll (DeckWaveformPoll::shown), 1);
    EXPECT_EQ (peakStateForPoll (DeckWaveformPoll::unavailable), 0);
}

TEST_F (SidebarDeckComponentTest, DoubleClickedRowLoadsAndPlaysWhenReady)
{
    // Calls the panel's callback directly, as the view hooked it. The load happens inside this
    // call.
    panel().onPlayRow (2);
    EXPECT_EQ (current(), 2);
    EXPECT_EQ (loadedId(), "c");
    EXPECT_TRUE (controller.calls.contains ("load c.wav"));
    // The fake is ready but not playing until now. The tick sees that and starts the row, and it
    // also brings the labels up to date.
    view->tick();
    EXPECT_TRUE (controller.state.isPlaying);
    EXPECT_EQ (view->getTitleLabel().getText(), "c");
    // The fake's 100 seconds are 1 minute 40.
    EXPECT_EQ (view->getTimeLabel().getText(), "0:00 / 1:40");
    EXPECT_EQ (view->getPlayButton().getButtonText(), "PAUSE");
}

TEST_F (SidebarDeckComponentTest, TheLoadedRowIsFollowedThroughEdits)
{
    struct Case
    {
        const char* name;
        // The test body's own class derives from the fixture, so `*this` can be passed here and
        // each lambda edits the running test's view.
        std::function<void (SidebarDeckComponentTest&)> edit;
        // -1 when the loaded row itself is gone. Otherwise each row taken away above it lowers the
        // index by one: removing 4, 0 and 1 takes two from above, so 2 becomes 0. The order the
        // indexes are given in must not matter.
        int expectedRow;
        // For "play next" the chosen row is taken out first and then put behind the loaded one.
        // Row 0 of a,b,c,d,e leaves c at index 1, and a goes in at 2: b,c,a,d,e.
        const char* expectedOrder;
    };
    // Row "c" (index 2) is loaded before each edit.
    const std::vector<Case> cases {
        { "remove a row above", [] (auto& t) { t.panel().onRemoveRows ({ 0 }); }, 1, "b,c,d,e" },
        { "remove the loaded row", [] (auto& t) { t.panel().onRemoveRows ({ 2 }); }, -1, "a,b,d,e" },
        { "remove rows around it", [] (auto& t) { t.panel().onRemoveRows ({ 4, 0, 1 }); }, 0, "c,d" },
        { "move the loaded row", [] (auto& t) { t.panel().onMoveRow (2, 4); }, 4, "a,b,d,e,c" },
        { "move a row from above below", [] (auto& t) { t.panel().onMoveRow (0, 3); }, 1, "b,c,d,a,e" },
        { "move a row from below above", [] (auto& t) { t.panel().onMoveRow (4, 0); }, 3, "e,a,b,c,d" },
        { "duplicate the loaded row", [] (auto& t) { t.panel().onDuplicateRows ({ 2 }); }, 2, "a,b,c,c,d,e" },
        { "duplicate a row above", [] (auto& t) { t.panel().onDuplicateRows ({ 0 }); }, 3, "a,a,b,c,d,e" },
        { "play next from above", [] (auto& t) { t.panel().onPlayNext (0); }, 1, "b,c,a,d,e" },
        { "play next from below", [] (auto& t) { t.panel().onPlayNext (4); }, 2, "a,b,c,e,d" },
        { "play next on the next row", [] (auto& t) { t.panel().onPlayNext (3); }, 2, "a,b,c,d,e" },
        { "sort by title descending", [] (auto& t) { t.panel().onSortRequested ("Title", false); }, 2, "e,d,c,b,a" },
        { "remove all", [] (auto& t) { t.panel().onRemoveAll(); }, -1, "" },
        { "media gone from the library", [] (auto& t) { t.view->removeRowsForMediaAssets ({ "a", "e" }); }, 1,
          "b,c,d" },
    };
    for (const auto& c : cases)
    {
        // Every case starts from the same five rows. The test changes the store behind the view's
        // back, so the view has to be told to read it again before row 2 can be played.
        queue.stored.clear();
        queue.seed ({ "a", "b", "c", "d", "e" });
        view->refreshPlaylist();
        panel().onPlayRow (2);
        // Stops the test if the starting point is wrong, because the expectations below would then
        // mean nothing.
        ASSERT_EQ (current(), 2);
        c.edit (*this);
        EXPECT_EQ (current(), c.expectedRow) << c.name;
        EXPECT_EQ (queue.ids().joinIntoString (","), c.expectedOrder) << c.name;
        // Playback and the panel each hold a current row, and an edit has to move both.
        EXPECT_EQ (panel().getCurrentRow(), c.expectedRow) << c.name;
    }
}

TEST_F (SidebarDeckComponentTest, RefusedRemovalsClearsAndMovesKeepTheLoadedRow)
{
    panel().onPlayRow (2);
    queue.refuseWrites = true;
    // Had the view shifted its index without waiting for the store's answer, this would give 0,
    // the move below 1 and the duplicate 3.
    panel().onRemoveRows ({ 0, 1 });
    EXPECT_EQ (current(), 2);
    panel().onRemoveAll();
    EXPECT_EQ (current(), 2);
    panel().onMoveRow (0, 4);
    EXPECT_EQ (current(), 2);
    // "c" is the loaded row, so a removal that went through would leave -1.
    view->removeRowsForMediaAssets ({ "c" });
    EXPECT_EQ (current(), 2);
    panel().onDuplicateRows ({ 0 });
    EXPECT_EQ (current(), 2);
    EXPECT_EQ (queue.ids().joinIntoString (","), "a,b,c,d,e");
}

TEST_F (SidebarDeckComponentTest, ShuffleKeepsTheLoadedRowInPlace)
{
    panel().onPlayRow (1);
    // An unrestricted shuffle of five rows leaves "b" at index 1 one time in five, so a single
    // pass proves little and twenty in a row leave no real room for luck.
    for (int i = 0; i < 20; ++i)
    {
        panel().onShuffleClicked();
        EXPECT_EQ (current(), 1);
        EXPECT_EQ (queue.stored[1].mediaAssetId, "b");
    }
    // Sorted, the ids must be the five seeded ones: shuffling may neither lose a row nor double
    // one.
    auto sorted = queue.ids();
    sorted.sort (false);
    EXPECT_EQ (sorted.joinIntoString (","), "a,b,c,d,e");
}

TEST_F (SidebarDeckComponentTest, MediaDroppedOnTheDeckLoadsTheFirstAndAppendsTheRest)
{
    // Stands for "the callback did not run", as a real count is not negative.
    int failed = -1;
    view->onPlaylistAddFailed = [&] (int n) { failed = n; };
    // A drag source that is not the deck's playlist. The same kind of payload is treated
    // differently depending on where it comes from.
    juce::Component elsewhere;
    juce::DragAndDropTarget::SourceDetails drop (makeMultiMediaDragPayload ({ "v", "w", "x", "y", "z" }), &elsewhere,
                                                 {});
    ASSERT_TRUE (view->isInterestedInDragSource (drop));
    view->itemDropped (drop);
    EXPECT_EQ (loadedId(), "v");
    // "v" is loaded straight to the deck and gets no row, so no row is current. The four others
    // are appended.
    EXPECT_EQ (current(), -1);
    EXPECT_EQ (queue.ids().joinIntoString (","), "a,b,c,d,e,w,x,y,z");
    EXPECT_EQ (failed, -1);

    queue.refuseWrites = true;
    view->itemDropped (drop);
    // The count covers the rows that could not be appended, w to z, and not "v", which never goes
    // into the run order.
    EXPECT_EQ (failed, 4);

    // From the deck's own playlist only the first loads.
    queue.refuseWrites = false;
    failed = -1;
    juce::DragAndDropTarget::SourceDetails own (makeMultiMediaDragPayload ({ "b", "c" }), &panel(), {});
    view->itemDropped (own);
    EXPECT_EQ (loadedId(), "b");
    // Still the five seeded rows plus the four from the first drop: "c" was already in the list
    // and is not added again.
    EXPECT_EQ (queue.stored.size(), 9u);

    // A run-order row loads that row.
    juce::DragAndDropTarget::SourceDetails row (makeDeckQueueRowDragPayload (3, "d"), &panel(), {});
    view->itemDropped (row);
    EXPECT_EQ (current(), 3);
    EXPECT_EQ (loadedId(), "d");
}

TEST_F (SidebarDeckComponentTest, CueDecision)
{
    panel().onPlayRow (0);
    controller.state.isPlaying = false;
    // The view decides from the state it last took over, so a changed fake state has to be
    // refreshed into it first.
    view->refreshDeckView();

    struct Case
    {
        const char* name;
        bool playing;
        double position;
        std::int64_t token;
        const char* call;
    };
    // The track is 100 s long and has no marker, so the cue point lies at 0. 99.9 s counts as the
    // end, and 0.04 s counts as standing on the cue point. The last case must stay last, since the
    // checks after the loop read the marker it leaves.
    const std::vector<Case> cases {
        { "playing stops at the cue point", true, 30.0, 0, "stopAt 0.000" },
        { "at the end behaves as playing", false, 99.9, 0, "stopAt 0.000" },
        { "stopped on the cue point previews", false, 0.04, 42, "cuePress 0.000" },
        { "stopped elsewhere sets the cue point", false, 12.0, 0, "" },
    };
    for (const auto& c : cases)
    {
        // Without this and the reload, a cue point set by one case would move the decision of the
        // next.
        markerStore.markers.clear();
        view->reloadHotCues (loadedId());
        controller.calls.clear();
        controller.state.isPlaying = c.playing;
        controller.state.positionSeconds = c.position;
        view->refreshDeckView();
        EXPECT_EQ (view->pressCue(), c.token) << c.name;
        // Compares the first call alone, as more may follow it. An empty expectation means the
        // controller was not called at all.
        EXPECT_EQ (controller.calls.joinIntoString (";").upToFirstOccurrenceOf (";", false, false), c.call) << c.name;
    }
    // Each pass clears the markers, so this one comes from the last case, stopped at 12 s.
    ASSERT_EQ (markerStore.markers.size(), 1u);
    EXPECT_EQ (markerStore.markers[0].markerType, deck::DeckMarker::cuePointType);
    EXPECT_DOUBLE_EQ (markerStore.markers[0].positionSeconds, 12.0);
    EXPECT_EQ (markerStore.markers[0].label, "CUE");
    EXPECT_EQ (markerStore.markers[0].colour, 0xffff4136u);
    EXPECT_DOUBLE_EQ (view->cuePointSeconds(), 12.0);
}

TEST_F (SidebarDeckComponentTest, JogTurnsMoveTheJogTargetByOnePointEightSecondsATurnWithinTheTrack)
{
    // Through the jog wheel's own callbacks, as the view hooked them.
    auto& jog = view->getJogWheel();
    controller.state.durationSeconds = 0.0; // no length: no jog
    view->refreshDeckView();
    // Cleared after the refresh, so what is left in the list comes from the wheel alone.
    controller.calls.clear();
    jog.onDragStart();
    jog.onDragDegrees (10.0);
    jog.onDragEnd();
    EXPECT_TRUE (controller.calls.isEmpty()) << controller.calls.joinIntoString (";");

    controller.state.durationSeconds = 5.0;
    // Where the turning starts from: 1.0 plus the 1.8 of the first turn gives the first target,
    // 2.800.
    controller.state.positionSeconds = 1.0;
    view->refreshDeckView();
    jog.onDragStart();
    // The transport counts as touched from the start of the drag to its end, not just while the
    // wheel moves.
    EXPECT_TRUE (view->getTransport().isJogTouching());
    jog.onDragDegrees (360.0);  // one clockwise turn is 1.8 s
    jog.onDragDegrees (-720.0); // clamped at the start
    jog.onDragDegrees (-360.0);
    jog.onDragDegrees (1440.0); // and at the length
    jog.onDragEnd();
    EXPECT_FALSE (view->getTransport().isJogTouching());
    jog.onDragDegrees (10.0); // released: nothing
    EXPECT_EQ (controller.calls.joinIntoString (";"), "beginJog;jog 2.800;jog 0.000;jog 1.800;jog 5.000;releaseJog");
}

TEST_F (SidebarDeckComponentTest, ScrubbingSeeksLiveAtMostFourTimesASecondAndOnceMoreOnRelease)
{
    // Through the whole-track strip's own callbacks, with the transport's
    // clock in the test's hands.
    double nowMs = 5000.0;
    // Time moves when the test changes `nowMs`, so the limit on seeks is checked without waiting.
    view->getTransport().clock = [&nowMs] { return nowMs; };
    auto& strip = view->getOverviewStrip();
    // Counts seeks apart from the toggles recorded in the same list.
    const auto seeks = [this]
    {
        int n = 0;
        for (const auto& call : controller.calls)
            n += call.startsWith ("seek ") ? 1 : 0;
        return n;
    };

    controller.state.durationSeconds = 0.0; // no length: no scrub
    view->refreshDeckView();
    controller.calls.clear();
    strip.onScrubStart (1.0);
    strip.onScrub (2.0);
    strip.onScrubEnd();
    EXPECT_TRUE (controller.calls.isEmpty()) << controller.calls.joinIntoString (";");

    // A playing deck pauses for the scrub and plays on after it.
    controller.state.durationSeconds = 100.0;
    controller.state.positionSeconds = 10.0;
    controller.state.isPlaying = true;
    view->refreshDeckView();
    strip.onScrubStart (10.0);
    // Starting the scrub pauses the deck but does not seek yet.
    EXPECT_EQ (controller.calls.joinIntoString (";"), "toggle");
    EXPECT_TRUE (view->getPlayButton().getToggleState()) << "PLAY stays lit while the scrub holds the deck";
    double seconds = 10.0;
    for (int step = 0; step < 100; ++step) // one second of moves, one every 10 ms
    {
        nowMs += 10.0;
        seconds += 0.05;
        strip.onScrub (seconds);
    }
    // The moves span 1000 ms, from 5010 to 6000, and one seek per 250 ms makes four.
    EXPECT_EQ (seeks(), 4);
    strip.onScrubEnd();
    // The release seeks once more whatever the limit says, so the deck ends where the hand let go.
    EXPECT_EQ (seeks(), 5);
    // A hundred moves of 0.05 s from 10 s end at 15 s, or 0.150 of the track. The seek comes
    // before the toggle, so playback resumes from the new place.
    EXPECT_EQ (controller.calls[controller.calls.size() - 2], "seek 0.150");
    EXPECT_EQ (controller.calls[controller.calls.size() - 1], "toggle");
    strip.onScrubEnd(); // already ended: nothing
    EXPECT_EQ (seeks(), 5);

    // Past the end: the seek stops just short of it; a paused deck stays paused.
    controller.calls.clear();
    controller.state.isPlaying = false;
    view->refreshDeckView();
    // No toggle may appear in the calls below, because the deck was not playing when the scrub
    // began.
    strip.onScrubStart (500.0);
    strip.onScrubEnd();
    EXPECT_EQ (controller.calls.joinIntoString (";"), "seek " + juce::String (0.999999, 3));
}

TEST_F (SidebarDeckComponentTest, HotCuePadSetsThenJumpsAndShiftMoves)
{
    panel().onPlayRow (0);
    controller.state.positionSeconds = 25.0;
    view->refreshDeckView();
    view->hotCueClicked (3, false);
    ASSERT_EQ (markerStore.markers.size(), 1u);
    EXPECT_EQ (markerStore.markers[0].hotIndex, 3);
    // Pads are indexed from 0 and labelled from 1.
    EXPECT_EQ (markerStore.markers[0].label, "4");
    EXPECT_EQ (markerStore.markers[0].colour, 0xff4e9d6du);
    EXPECT_TRUE (view->getHotCuePad (3).hasCue);

    controller.state.positionSeconds = 60.0;
    view->refreshDeckView();
    controller.calls.clear();
    view->hotCueClicked (3, false);
    // The stored 25 s of 100 s, not the 60 s the deck stands at.
    EXPECT_EQ (controller.calls.joinIntoString (";"), "seek 0.250");
    view->hotCueClicked (3, true);
    // The fake's seek does not move the position, so the deck still stands at 60 s after the jump,
    // and that is the place the shifted click stores.
    EXPECT_DOUBLE_EQ (markerStore.markers[0].positionSeconds, 60.0);
}

TEST_F (SidebarDeckComponentTest, ListenCannotStartWithoutHeadphonesButCanAlwaysStop)
{
    std::vector<bool> changes;
    int refused = 0;
    view->onListenChanged = [&] (bool on) { changes.push_back (on); };
    view->onListenUnavailable = [&] { ++refused; };

    view->setHeadphonesAvailable (false);
    EXPECT_TRUE (view->getListenButton().unavailable);
    view->toggleListen();
    EXPECT_FALSE (view->isListening());
    // A refused start is reported through its own callback and does not count as a change.
    EXPECT_EQ (refused, 1);
    EXPECT_TRUE (changes.empty());

    view->setHeadphonesAvailable (true);
    view->toggleListen();
    EXPECT_TRUE (view->isListening());
    view->setHeadphonesAvailable (false);
    view->toggleListen();
    EXPECT_FALSE (view->isListening());
    // One entry for each real switch, on and then off. The first, refused try left none.
    EXPECT_EQ (changes, (std::vector<bool> { true, false }));
}

TEST_F (SidebarDeckComponentTest, AutomixModeChoiceReachesThePlayback)
{
    panel().onAutomixModeChosen (1);
    EXPECT_EQ (view->getPlayback().getAutomixMode(), deck::DeckAutomixMode::FullTrack);
    EXPECT_EQ (panel().automixModeShown, 1);
    panel().onAutomixModeChosen (0);
    EXPECT_EQ (view->getPlayback().getAutomixMode(), deck::DeckAutomixMode::SkipSilence);
    panel().onLoopPlaylistClicked();
    // Repeating the playlist and repeating the track are values of one mode, so choosing the track
    // below replaces 2 with 1.
    EXPECT_EQ (view->getPlayback().getRepeatMode(), 2);
    panel().onLoopTrackToggled();
    EXPECT_EQ (view->getPlayback().getRepeatMode(), 1);
    EXPECT_EQ (panel().repeatModeShown, 1);
}

namespace
{
// The deck view over the media library's run-order store in a real
// "media.db" holding five playable assets, 1 to 5, in that order.
class SidebarDeckRealStoreTest : public test::UiTest
{
public:
    void SetUp() override
    {
        UiTest::SetUp();
        // A skip here leaves `view` empty. TearDown still runs, and resetting an empty pointer
        // does nothing.
        if (! test::haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        // Opened first, as the inserts below need the database and its tables to exist.
        ASSERT_TRUE (library.open (root())) << library.getLastError();
        for (int i = 1; i <= 5; ++i)
        {
            const auto file = dir.file ("track" + juce::String (i) + ".wav");
            // The file has to exist, but the fake controller does not read its content.
            ASSERT_TRUE (file.replaceWithText ("not decoded here"));
            // Written to the database from outside the library, which is why the assets have to be
            // reloaded after the loop.
            ASSERT_TRUE (test::sqliteRun (db(), test::assetInsertSql (idOf (i), file.getFullPathName())
                                                    + "INSERT INTO media_variants (id, media_asset_id, variant_type, "
                                                      "file_path, codec) VALUES ('variant_" + juce::String (i) + "', '"
                                                    + idOf (i) + "', 'source_reference', '" + file.getFullPathName()
                                                    + "', 'wav');"));
        }
        ASSERT_TRUE (library.reloadAssets());
        ASSERT_TRUE (store.readAtStartup());
        view = std::make_unique<SidebarDeckComponent>();
        view->setSize (380, 900);
        view->setController (&controller);
        view->setQueueStore (&store);
    }
    void TearDown() override
    {
        view.reset();
        UiTest::TearDown();
    }

    // One digit follows a prefix of 17 characters. table() cuts the ids at character 18 and relies
    // on that length.
    static juce::String idOf (int i) { return "media_0000000000a" + juce::String (i); }
    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }
    PlaylistPanel& panel() { return view->getPlaylistPanel(); }
    int current() { return view->getPlayback().getCurrentRow(); }

    // The stored run order as its assets' numbers, "1,2,3".
    juce::String table() const
    {
        // Asks the database rather than the store, so it shows what was committed. SQL counts
        // characters from 1. The inner query fixes the order before the numbers are joined, and an
        // empty table gives an empty string.
        return test::sqliteAnswer (db(), "SELECT group_concat(substr(media_asset_id, 18), ',') FROM "
                                         "(SELECT media_asset_id FROM deck_queue ORDER BY position);");
    }
    // A fresh run order 1 to 5 with row 3 (index 2) loaded.
    void loadThirdOfFive()
    {
        // Used once per case, so the rows left by the case before have to go first.
        ASSERT_TRUE (store.clear());
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE (store.appendAsset (idOf (i)));
        view->refreshPlaylist();
        panel().onPlayRow (2);
        ASSERT_EQ (current(), 2);
        ASSERT_EQ (view->getPlayback().getLoadedAssetId(), idOf (3));
    }

    // Declared first and so destroyed last: the library's database lies in this folder. The store
    // refers to the library and therefore comes after it.
    test::TempDir dir;
    MediaLibrary library;
    deck::DeckQueueAdapter store { library };
    SideDeckFakeController controller;
    std::unique_ptr<SidebarDeckComponent> view;
};
} // namespace

TEST_F (SidebarDeckRealStoreTest, TheLoadedRowFollowsEveryCommittedEdit)
{
    struct Case
    {
        const char* name;
        std::function<void (SidebarDeckRealStoreTest&)> edit;
        int expectedRow;
        const char* expectedTable;
    };
    const std::vector<Case> cases {
        { "remove rows above", [] (auto& t) { t.panel().onRemoveRows ({ 0, 1 }); }, 0, "3,4,5" },
        { "remove the loaded row", [] (auto& t) { t.panel().onRemoveRows ({ 2 }); }, -1, "1,2,4,5" },
        { "move the loaded row", [] (auto& t) { t.panel().onMoveRow (2, 0); }, 0, "3,1,2,4,5" },
        { "move a row from below above it", [] (auto& t) { t.panel().onMoveRow (4, 1); }, 3, "1,5,2,3,4" },
        { "duplicate a row above", [] (auto& t) { t.panel().onDuplicateRows ({ 1 }); }, 3, "1,2,2,3,4,5" },
        { "play next from above", [] (auto& t) { t.panel().onPlayNext (0); }, 1, "2,3,1,4,5" },
        { "sort by title descending", [] (auto& t) { t.panel().onSortRequested ("Title", false); }, 2, "5,4,3,2,1" },
        { "remove all", [] (auto& t) { t.panel().onRemoveAll(); }, -1, "" },
        { "media gone", [] (auto& t) { t.view->removeRowsForMediaAssets ({ idOf (1), idOf (5) }); }, 1, "2,3,4" },
    };
    for (const auto& c : cases)
    {
        loadThirdOfFive();
        // An ASSERT in a helper returns from the helper alone, so the test has to ask whether it
        // failed and stop itself.
        if (HasFatalFailure())
            return;
        c.edit (*this);
        EXPECT_EQ (table(), c.expectedTable) << c.name;
        EXPECT_EQ (current(), c.expectedRow) << c.name;
        EXPECT_EQ (panel().getCurrentRow(), c.expectedRow) << c.name;
    }

    loadThirdOfFive();
    for (int i = 0; i < 10; ++i)
    {
        panel().onShuffleClicked();
        EXPECT_EQ (current(), 2);
        // Cuts off everything up to the second comma and then everything from the next one, which
        // leaves the third number: "5,1,3,2,4" gives "3".
        EXPECT_EQ (table().fromFirstOccurrenceOf (",", false, false).fromFirstOccurrenceOf (",", false, false)
                       .upToFirstOccurrenceOf (",", false, false), "3");
    }
}

// A trigger added from outside makes the table refuse deletions: removals
// and clears fail, nothing changes, and the loaded row stays the one shown.
TEST_F (SidebarDeckRealStoreTest, RemovalsAndClearsTheTableRefusesKeepTheLoadedRow)
{
    // The five rows have to be in the table before the trigger is added, as this call clears the
    // run order first.
    loadThirdOfFive();
    // The trigger fires before a row is deleted, and ABORT undoes the whole statement and returns
    // an error to the library.
    ASSERT_TRUE (test::sqliteRun (db(), "CREATE TRIGGER refuse_deck_delete BEFORE DELETE ON deck_queue "
                                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
    panel().onRemoveRows ({ 0, 1 });
    EXPECT_EQ (current(), 2);
    // Row 2 is the loaded one. Had the refusal been missed, no row would be current and this would
    // be -1.
    panel().onRemoveRows ({ 2 });
    EXPECT_EQ (current(), 2);
    panel().onRemoveAll();
    EXPECT_EQ (current(), 2);
    view->removeRowsForMediaAssets ({ idOf (1), idOf (3) });
    EXPECT_EQ (current(), 2);
    EXPECT_EQ (panel().getCurrentRow(), 2);
    EXPECT_EQ (table(), "1,2,3,4,5");
    // Playback's own copy of the rows must be untouched as well, not just the table.
    EXPECT_EQ (view->getPlayback().getRows().size(), 5u);

    // Once the table takes deletions again, the next removal commits.
    ASSERT_TRUE (test::sqliteRun (db(), "DROP TRIGGER refuse_deck_delete;"));
    // The earlier refusals must leave nothing behind that blocks this one. One row above the
    // loaded one goes, so 2 becomes 1.
    panel().onRemoveRows ({ 0 });
    EXPECT_EQ (current(), 1);
    EXPECT_EQ (table(), "2,3,4,5");
}
