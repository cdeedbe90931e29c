// The deck on the main controller, with the engine's real deck players (no
// device: their blocks are rendered by hand), a real settings file and a
// real media library: the stored exclusivity mode in any spelling, the mode
// stored back as "O" or "M", the streaming switch, the run order read at
// start-up, a cue pad start that pauses a deck playing one at a time, and
// the deck view it attaches: the stored beats per bar reaching the scene,
// hot cue changes handed on both ways, the tracked hot cue warning, the
// listen route and its warning, and the texts of a refused playlist append,
// also after a drop on the deck.
#include "app/deck/DeckFlows.h"

#include "../RecordingMessageBoxes.h"
#include "library/LibraryTestSupport.h"
#include "analysis/BpmAnalysisProducer.h"
#include "analysis/IngestAnalysisService.h"
#include "analysis/WaveformProvider.h"
#include "app/library/ImportGate.h"
#include "app/support/MessageBoxes.h"
#include "deck/views/SidebarDeckComponent.h"
#include "support/GuiSession.h"
#include "ui/cartwall/DragPayloads.h"
#include "support/CapturingLogger.h"
#include "ui/widgets/ProgressBadge.h"

#include "audio/engine/AudioEngine.h"
#include "library/MediaLibrary.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include "support/SoxFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Each member is declared after the ones it is built from: settings needs properties, deckQueue
// needs library, and flows needs the engine's players, settings and deckQueue. Destruction runs in
// reverse, so flows goes first. Reordering these members would hand out references to objects not
// yet built.
struct DeckFlowsRig
{
    // An empty argument leaves its key out of the settings file instead of storing an empty text,
    // so a rig made with "" shows the default for a missing setting.
    explicit DeckFlowsRig (const juce::String& storedMode, const juce::String& streaming = {})
    {
        // Must come before the first setString, because it decides where the settings file lives.
        // Here that is the rig's own temporary directory, so no two rigs share settings.
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (dir.path()));
        if (storedMode.isNotEmpty())
        {
            EXPECT_TRUE (settings.setString (settings_key::deckExclusivityMode, storedMode));
        }
        if (streaming.isNotEmpty())
        {
            EXPECT_TRUE (settings.setString (settings_key::deckStreamEnabled, streaming));
        }
        // Comes last because the tests check the mode and the streaming switch right after
        // construction, so both settings must already be stored.
        flows.createDeckController();
    }

    // Stays the first member so that JUCE's message system is up before the other members are
    // built and is shut down only after they are gone.
    const juce::ScopedJuceInitialiser_GUI gui;
    TempDir dir;
    juce::ApplicationProperties properties;
    AppSettingsStore settings { properties };
    MediaLibrary library;
    deck::DeckQueueAdapter deckQueue { library };
    AudioEngine engine;
    int cartStops = 0;
    // The second brace group holds the callback that stops the cue pads; here it only counts. It
    // captures the rig's address, so a rig must stay where it was constructed.
    DeckFlows flows { { engine.deckPlayers[0], engine.deckPlayers[1], settings, deckQueue },
                      { [this] { ++cartStops; } } };
};

// What a deck view is attached with over the rig's library, the status
// texts it shows collected.
struct AttachedViewServices
{
    // The resolver returns an empty File, so the waveform provider finds no media file for any
    // asset. boxes stays null. The last service is the engine's own deckBus, which lets a test
    // read the route back from rig.engine.cartMixer.
    explicit AttachedViewServices (DeckFlowsRig& rig)
        : waveforms (rig.library, [] (const juce::String&) { return juce::File(); }),
          analysis (rig.library),
          drop ({ rig.library, gate, badge, boxes, &rig.deckQueue }, {}),
          services { rig.library, waveforms, analysis, drop, rig.engine.cartMixer.deckBus }
    {
        // The callback keeps this object's address, so a copy of services still fills this
        // statuses list. Detach the view before this object goes out of scope.
        services.showStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
    }
    // The destructor body runs before any member is destroyed, so the analysis service ends while
    // everything else here still exists.
    ~AttachedViewServices() { analysis.shutdown(); }

    // The order matters here too: gate, badge and boxes come before drop, which is built over
    // them, and services comes after waveforms, analysis and drop.
    WaveformProvider waveforms;
    IngestAnalysisService analysis;
    ImportGate gate;
    ImportProgressBadge badge;
    std::unique_ptr<MessageBoxes> boxes;
    DeckDropImportFlows drop;
    DeckFlows::ViewServices services;
    juce::StringArray statuses;
};
} // namespace

// Only "O" and "OneAtATime", in upper or lower case, select one at a time. Any other text falls
// back to Independent, even a beginning such as "One", and so does a missing key.
TEST (DeckFlowsTest, StoredModeIsReadInAnySpellingAndWrittenBackAsOneLetter)
{
    const struct
    {
        const char* stored;
        deck::DeckExclusivityMode mode;
    } cases[] = {
        { "O", deck::DeckExclusivityMode::OneAtATime },         { "o", deck::DeckExclusivityMode::OneAtATime },
        { "OneAtATime", deck::DeckExclusivityMode::OneAtATime }, { "ONEATATIME", deck::DeckExclusivityMode::OneAtATime },
        { "M", deck::DeckExclusivityMode::Independent },        { "", deck::DeckExclusivityMode::Independent },
        { "One", deck::DeckExclusivityMode::Independent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        DeckFlowsRig rig (c.stored);
        ASSERT_NE (rig.flows.getStreamController(), nullptr);
        EXPECT_EQ (rig.flows.controller().viewState().exclusivityMode, c.mode);
        EXPECT_EQ (rig.settings.getString (settings_key::deckExclusivityMode, "<none>"),
                   juce::String (c.stored).isEmpty() ? juce::String ("<none>") : juce::String (c.stored))
            << "reading the mode writes nothing";
        EXPECT_EQ (rig.flows.controller().viewState().outputName, "Master");
        // Compares addresses: the controller has to drive the engine's own two players, the first
        // as current and the second as partner.
        EXPECT_EQ (&rig.flows.getStreamController()->currentPlayer(), &rig.engine.deckPlayers[0]);
        EXPECT_EQ (rig.flows.getStreamController()->partnerPlayer(), &rig.engine.deckPlayers[1]);
    }

    // Starts from the long spelling and passes through "M", so the final "O" can only come from
    // the setter and not from the text stored at the start.
    DeckFlowsRig rig ("OneAtATime");
    rig.flows.controller().setExclusivityMode (deck::DeckExclusivityMode::Independent);
    EXPECT_EQ (rig.settings.getString (settings_key::deckExclusivityMode, {}), "M");
    rig.flows.controller().setExclusivityMode (deck::DeckExclusivityMode::OneAtATime);
    EXPECT_EQ (rig.settings.getString (settings_key::deckExclusivityMode, {}), "O");
}

TEST (DeckFlowsTest, StreamingFollowsItsSettingOnBothPlayers)
{
    {
        DeckFlowsRig rig ("");
        EXPECT_TRUE (rig.engine.deckPlayers[0].isStreamingEnabled()) << "on by default";
        EXPECT_TRUE (rig.engine.deckPlayers[1].isStreamingEnabled());
        // Switches after the controller exists, so this checks that the change reaches both
        // players at once, not just the value read at creation.
        rig.flows.setDeckStreamingEnabled (false);
        EXPECT_FALSE (rig.engine.deckPlayers[0].isStreamingEnabled());
        EXPECT_FALSE (rig.engine.deckPlayers[1].isStreamingEnabled());
    }
    DeckFlowsRig off ("", "0");
    EXPECT_FALSE (off.engine.deckPlayers[0].isStreamingEnabled());
    EXPECT_FALSE (off.flows.controller().viewState().streamingEnabled);
}

TEST (DeckFlowsTest, PadStartPausesADeckPlayingOneAtATime)
{
    for (const bool oneAtATime : { true, false })
    {
        SCOPED_TRACE (oneAtATime ? "one at a time" : "independent");
        DeckFlowsRig rig (oneAtATime ? "O" : "M");
        const auto track = rig.dir.file ("track.wav");
        ASSERT_TRUE (soxSine (track, 48000.0, 96000, 440.0));
        auto& player = rig.engine.deckPlayers[0];
        // Uses the rate the track was made with, so rendered frames and track positions match one
        // to one in the position check below.
        player.prepareToPlay (48000.0, 480);

        auto& controller = rig.flows.controller();
        controller.load (track);
        // Nothing else drives the controller in this test, so the wait itself has to tick it until
        // the load is seen as Ready.
        ASSERT_TRUE (waitUntil ([&] {
            controller.tick();
            return controller.viewState().state == deck::DeckLoadState::Ready;
        }));
        controller.togglePlayPause();
        EXPECT_EQ (rig.cartStops, oneAtATime ? 1 : 0) << "the deck's start stops the cue pads";
        juce::AudioBuffer<float> block (2, 480);
        // A starved block is rendered again until the player has data, so exactly ten filled
        // blocks count. The position check relies on starved attempts not moving the playhead.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE (waitUntil ([&] {
                block.clear();
                player.render (block, { 0, 1 }, 480);
                return ! player.isPublishedStarved();
            }));
        ASSERT_TRUE (controller.viewState().isPlaying);

        rig.flows.onCartPlaybackStarted();
        // In independent mode the same notice must leave the player running, which is why both
        // modes go through this test.
        EXPECT_EQ (player.isPlaying(), ! oneAtATime);
        if (oneAtATime)
        {
            EXPECT_FALSE (controller.viewState().isPlaying);
            // Ten blocks of 480 frames are 4800 frames, which is 0.1 s at 48000 Hz. A return to
            // the start would give 0 instead.
            EXPECT_NEAR (controller.viewState().positionSeconds, 4800.0 / 48000.0, 1.0e-9) << "paused where it was";
        }
    }
}

TEST (DeckFlowsTest, RunOrderIsTheOneTheStoreReadAtStartUp)
{
    DeckFlowsRig rig ("");
    // Without an open library the queue's read fails, and the flows then refuse to adopt it. The
    // deck controller already exists at this point, so it does not need the library.
    EXPECT_FALSE (rig.deckQueue.readAtStartup());
    EXPECT_FALSE (rig.flows.adoptDeckQueue()) << "no library open";
    ASSERT_TRUE (rig.library.open (rig.dir.path())) << rig.library.getLastError();
    std::vector<MediaLibrary::DeckQueueRow> written;
    // Writes the rows straight to the library, past deckQueue, so the adapter knows nothing of
    // them until readAtStartup below.
    ASSERT_TRUE (rig.library.replaceDeckQueue ({ { 0, "media_a", "A", 1000, 0 }, { 1, "media_b", "B", 2000, 0 } },
                                               written));
    // The order is fixed: the adapter reads the table first, then the flows adopt what it read.
    ASSERT_TRUE (rig.deckQueue.readAtStartup());
    ASSERT_TRUE (rig.flows.adoptDeckQueue());
    ASSERT_EQ (rig.flows.getDeckQueueRows().size(), 2u);
    EXPECT_EQ (rig.flows.getDeckQueueRows()[0].titleCache, "A");
    EXPECT_EQ (rig.flows.getDeckQueueRows()[1].mediaAssetId, "media_b");

    // One read: an edit through the store is what the deck sees, without
    // a second read of the table.
    ASSERT_TRUE (rig.deckQueue.removeAt (0));
    ASSERT_EQ (rig.flows.getDeckQueueRows().size(), 1u);
    EXPECT_EQ (rig.flows.getDeckQueueRows()[0].mediaAssetId, "media_b");
}

TEST (DeckFlowsTest, ARefusedAppendAfterADropOnTheDeckNamesTheTracksLeftOut)
{
    // No library open: the run order refuses every append. Of three assets
    // dropped on the deck the first would load; the other two were not added.
    DeckFlowsRig rig ("");
    AttachedViewServices attached (rig);
    auto& statuses = attached.statuses;
    SidebarDeckComponent view;
    rig.flows.attachDeckView (view, attached.services);

    // Stands in as the drag's source component, so that the drop does not come from the deck view
    // itself.
    juce::Component elsewhere;
    // The first asset is the one to load and is not counted: three ids give "2 tracks", two ids
    // give "1 track" in the singular.
    for (const auto& [ids, shown] : { std::pair<juce::StringArray, const char*> {
                                          { "media_a", "media_b", "media_c" },
                                          "Couldn't add 2 tracks to the Deck Playlist - please try again." },
                                      std::pair<juce::StringArray, const char*> {
                                          { "media_a", "media_b" },
                                          "Couldn't add 1 track to the Deck Playlist - please try again." } })
    {
        statuses.clear();
        view.itemDropped ({ makeMultiMediaDragPayload (ids), &elsewhere, {} });
        EXPECT_EQ (statuses.joinIntoString ("|"), shown);
    }

    // Detaches while the view and the services are both still alive; they are destroyed at the end
    // of this scope, before the rig.
    rig.flows.detachDeckView();
}

TEST (DeckFlowsTest, AttachedDeckViewGetsTheStoredBeatsPerBarAndHandsHotCueChangesOn)
{
    if (! haveLibraryTools() || ! ensureGuiSession())
        GTEST_SKIP() << "needs sqlite3, jq and a display";
    constexpr const char* asset = "media_00000000f10a";
    DeckFlowsRig rig ("");
    ASSERT_TRUE (rig.library.open (rig.dir.file ("Tarvelo"))) << rig.library.getLastError();
    const auto track = rig.dir.file ("track.wav");
    ASSERT_TRUE (soxSine (track, 48000.0, 96000, 440.0));
    ASSERT_TRUE (sqliteRun (rig.library.getDatabaseFile(), assetInsertSql (asset, track.getFullPathName())));
    // Three beats per bar and downbeat offset 2 are chosen to differ from plain four-beat
    // defaults, so the scene can only match by reading this record.
    ASSERT_TRUE (rig.library.publishAnalysisReady (
        asset, BpmAnalysisProducer::producerId, BpmAnalysisProducer::producerVersion, 0,
        R"({"bpm":96.0,"anchor_seconds":0.25,"confidence":0.8,"analysis_sample_rate":48000.0,"beats_per_bar":3,)"
        R"("downbeat_offset":2,"has_downbeat":true})",
        "", ""));
    rig.engine.deckPlayers[0].prepareToPlay (48000.0, 480);

    WaveformProvider waveforms (rig.library, [] (const juce::String&) { return juce::File(); });
    IngestAnalysisService analysis (rig.library);
    ImportGate gate;
    ImportProgressBadge badge;
    std::unique_ptr<MessageBoxes> boxes =
        std::make_unique<RecordingMessageBoxes> (std::make_shared<RecordingMessageBoxes::Log>());
    DeckDropImportFlows drop ({ rig.library, gate, badge, boxes, &rig.deckQueue }, {});
    // A bus of the test's own instead of the engine's, since routing plays no part here.
    std::atomic<std::int32_t> deckBus { 0 };
    SidebarDeckComponent view;
    view.setSize (380, 900);
    view.setVisible (true);

    juce::StringArray handedOn, statuses;
    DeckFlows::ViewServices services { rig.library, waveforms, analysis, drop, deckBus };
    services.onHotCuesChanged = [&] (const juce::String& id) { handedOn.add (id); };
    // Returns the new list size, so each message gets its own number above zero: 1 for the first,
    // 2 for the second.
    services.trackedStatusMessage = [&] (const juce::String& text, int)
    {
        statuses.add (text);
        return statuses.size();
    };
    rig.flows.attachDeckView (view, std::move (services));

    view.getPlayback().loadTrackOutsidePlaylist (track.getFullPathName(), asset);
    // Waits for both the loaded state and the tempo text, because a ready track alone does not
    // show that the stored analysis has reached the view. The scene is read only after that.
    ASSERT_TRUE (waitUntil ([&] {
        rig.flows.tickDeckView();
        return rig.flows.controller().viewState().state == deck::DeckLoadState::Ready
               && view.getTempoLabel().getText() == "BPM 96.00";
    }));
    const auto scene = view.getSceneMailbox().load();
    ASSERT_NE (scene, nullptr);
    EXPECT_EQ (scene->beatsPerBar, 3) << "the stored analysis, not four beats a bar";
    EXPECT_EQ (scene->downbeatOffset, 2);
    EXPECT_TRUE (scene->hasDownbeat);

    // A hot cue set on the deck is handed on (to the cue pad editor's path).
    view.hotCueClicked (0, false);
    // Compares the whole list, so handing the change on twice would fail as well.
    EXPECT_EQ (handedOn, juce::StringArray (asset));
    EXPECT_TRUE (view.getHotCuePad (0).hasCue);

    // One set elsewhere reloads the deck's pads, for the loaded asset only.
    deck::MediaLibraryDeckMarkerStore elsewhere (rig.library);
    // This marker is written through a second store over the same library, so the deck's pads
    // cannot know of it until they are told to reload.
    deck::DeckMarker cue;
    cue.hotIndex = 5;
    cue.positionSeconds = 1.0;
    cue.label = "Editor";
    ASSERT_TRUE (elsewhere.addMarker (asset, cue));
    // Naming another asset must not trigger a reload: pad 5 still shows no cue although its marker
    // is already in the library.
    rig.flows.reloadDeckHotCuesOf ("media_00000000ffff");
    EXPECT_FALSE (view.getHotCuePad (5).hasCue);
    rig.flows.reloadDeckHotCuesOf (asset);
    EXPECT_TRUE (view.getHotCuePad (5).hasCue);
    EXPECT_EQ (view.getHotCuePad (5).label, "Editor");

    // An unreadable library reaches the status line through the flows.
    ASSERT_TRUE (rig.library.close());
    rig.flows.reloadDeckHotCuesOf (asset);
    // The list has collected since the view was attached, so this also shows that none of the
    // earlier steps raised a tracked message.
    EXPECT_EQ (statuses, juce::StringArray ("Hot cues could not be read from the Media Library - hot cue editing is "
                                            "off for this track"));

    // Must clear the view's callbacks, since they lead to lists and services that are local to
    // this test.
    rig.flows.detachDeckView();
    EXPECT_FALSE (view.onTrackedStatusMessage);
    EXPECT_FALSE (view.onHotCuesChanged);
    analysis.shutdown();
}

TEST (DeckFlowsTest, ListenRouteFollowsTheHeadphonesOrDualMonoAndWarnsOnlyWithoutEither)
{
    DeckFlowsRig rig ("");
    ASSERT_TRUE (rig.library.open (rig.dir.path())) << rig.library.getLastError();
    AttachedViewServices attached (rig);
    SidebarDeckComponent view;

    bool headphonesEnabled = false, dualMono = false;
    auto& statuses = attached.statuses;
    // Captures both flags by reference, so changing them later changes the answer without
    // attaching the view again.
    attached.services.isListenAvailable = [&] { return headphonesEnabled || dualMono; };
    rig.flows.attachDeckView (view, attached.services);
    const juce::String warning ("Listen: Headphones bus is unavailable - the deck has no output. "
                                "Enable Headphones in Output Routing.");
    auto& controller = *rig.flows.getStreamController();

    struct Case
    {
        const char* name;
        bool headphones, dualMono;
    };
    for (const auto& c : { Case { "headphones enabled", true, false }, Case { "dual mono only", false, true } })
    {
        headphonesEnabled = c.headphones;
        dualMono = c.dualMono;
        // Ticks after each change of the flags, so the view has taken in the new availability
        // before the switch is used.
        rig.flows.tickDeckView();
        statuses.clear();
        // Made anew for each case, so the comparison at the end of the loop sees just the two
        // route lines of this case.
        CapturingLogger log;
        view.toggleListen();
        EXPECT_TRUE (view.isListening()) << c.name;
        // On deckBus 1 stands for the headphones and 0 for Master; the output name in the view
        // state has to change along with it.
        EXPECT_EQ (rig.engine.cartMixer.deckBus.load(), 1) << c.name;
        EXPECT_EQ (controller.viewState().outputName, "Phone") << c.name;
        view.toggleListen();
        EXPECT_EQ (rig.engine.cartMixer.deckBus.load(), 0) << c.name;
        EXPECT_EQ (controller.viewState().outputName, "Master") << c.name;
        EXPECT_TRUE (statuses.isEmpty()) << c.name << ": " << statuses.joinIntoString ("|");
        EXPECT_EQ (log.lines().joinIntoString ("|"), "[deck.route] listen=phones|[deck.route] listen=master") << c.name;
    }

    // Neither: the switch refuses with the warning and routes nothing.
    headphonesEnabled = dualMono = false;
    rig.flows.tickDeckView();
    statuses.clear();
    view.toggleListen();
    EXPECT_FALSE (view.isListening());
    // The loop above left the bus at 0, so a refused switch must leave it there.
    EXPECT_EQ (rig.engine.cartMixer.deckBus.load(), 0);
    EXPECT_EQ (statuses.joinIntoString ("|"), warning);

    // A route to the phones that arrives anyway warns and still holds.
    statuses.clear();
    // Calls the flows directly and so bypasses the view's own refusal. With both flags still
    // false, the bus moves to 1 and the warning appears once.
    rig.flows.onListenChanged (true);
    EXPECT_EQ (rig.engine.cartMixer.deckBus.load(), 1);
    EXPECT_EQ (statuses.joinIntoString ("|"), warning);
    statuses.clear();
    rig.flows.onListenChanged (false);
    EXPECT_TRUE (statuses.isEmpty()) << "switching back to Master never warns";

    // A refused playlist append, in the singular only for one track.
    statuses.clear();
    // Zero is included because it takes the plural form: only a count of exactly 1 gives "track".
    for (int count : { 1, 0, 2 })
        view.onPlaylistAddFailed (count);
    EXPECT_EQ (statuses.joinIntoString ("|"),
               "Couldn't add 1 track to the Deck Playlist - please try again.|"
               "Couldn't add 0 tracks to the Deck Playlist - please try again.|"
               "Couldn't add 2 tracks to the Deck Playlist - please try again.");

    rig.flows.detachDeckView();
}
