// The deck GL surfaces without a GL context: the hand-over of scenes between
// the message thread and a render thread, the retirement ring, the
// statistics lines and the fallback decision with injected GL states and
// clock.
#include "deck/views/DeckScenePublishing.h"
#include "deck/views/DeckSurfaceSupervisor.h"
#include "deck/views/DjDeckSurface.h"
#include "support/GuiSession.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarvelo
{
namespace
{

// Checks how scenes travel from a publishing message thread to a surface that acquires them on a
// render thread, and when drawing moves off GL. A mailbox takes each published scene,
// acquireNewestScene adopts it and puts the scene it replaces into a ring, and
// releaseRetiredScenes empties that ring on the message thread, so scenes are not freed while a
// frame is being made. The supervisor is driven by hand-made probes and times, and by callbacks
// the tests replace. Its restores are posted, so they take effect when the message loop next runs.
std::shared_ptr<const DeckScene> sceneAt (double position)
{
    auto scene = std::make_shared<DeckScene>();
    scene->position = position;
    return scene;
}

// Runs one acquisition on a thread of its own, as a render thread does.
void acquireOnRenderThread (DjDeckSurface& surface)
{
    // The join makes the acquisition complete before the caller reads any counter. A new thread
    // each time is enough, because what counts for mtViolations is that the caller is not the
    // message thread.
    std::thread render ([&surface] { surface.acquireNewestScene(); });
    render.join();
}

class DeckSurfaceTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (test::ensureGuiSession()) << "no X display for GUI tests"; }
};

TEST_F (DeckSurfaceTest, TheRingHolds31ScenesAndAFullRingIsReportedAsABrokenInvariant)
{
    DeckSceneMailbox mailbox;
    DjDeckSurface surface (&mailbox, DjDeckSurface::jogKind);
    // A weak reference watches the first scene without owning it, so it expires exactly when the
    // last real owner lets go.
    std::weak_ptr<const DeckScene> first;
    {
        auto scene = sceneAt (0.0);
        first = scene;
        // The move and the enclosing block leave the test without a reference of its own;
        // otherwise the expiry check further down would depend on the test and not on the ring.
        mailbox.publish (std::move (scene));
    }
    acquireOnRenderThread (surface); // adopted: no ring entry yet
    // Each pass adopts scene i and retires scene i - 1. After pass 31 the surface shows scene 31
    // and scenes 0 to 30 wait in the ring, which makes 31 entries with nothing refused so far.
    for (int i = 1; i <= 31; ++i)
    {
        mailbox.publish (sceneAt (i));
        acquireOnRenderThread (surface);
    }
    EXPECT_EQ (surface.waitingRetiredScenes(), 31);
    EXPECT_EQ (surface.snapshot().ringFull, 0);

    // There is no slot left to retire scene 31 into, so the surface keeps it and leaves scene 32
    // in the mailbox. That is why a later acquisition, with no new publication, still finds
    // something to adopt.
    mailbox.publish (sceneAt (32.0));
    acquireOnRenderThread (surface);
    const auto full = surface.snapshot();
    EXPECT_EQ (full.ringFull, 1);
    // One acquisition for scene 0, 31 in the loop and the one that met the full ring: 1 + 31 + 1 =
    // 33. An acquisition counts as a frame even when it adopts nothing.
    EXPECT_EQ (full.frames, 33);
    EXPECT_EQ (full.mtViolations, 0);
    EXPECT_FALSE (first.expired()) << "retired scenes wait for the message thread";

    DeckGlStatsRecord record;
    record.attached = full.attached; // nothing else changed since the last line
    juce::StringArray lines;
    // The line is both returned and handed to the callback, and the record remembers what has been
    // reported. A rise of ringFull is therefore reported once, and the same snapshot gives an
    // empty line on the next call.
    const auto line = logDeckGlStats ("jog", full, record, [&lines] (const juce::String& l) { lines.add (l); });
    EXPECT_TRUE (line.startsWith ("[deckgl] jog attached=")) << line;
    EXPECT_TRUE (line.contains (" ringFull=1 ")) << line;
    EXPECT_TRUE (line.endsWith ("  <-- INVARIANT BROKEN")) << line;
    EXPECT_EQ (lines.size(), 1);
    EXPECT_TRUE (logDeckGlStats ("jog", full, record, {}).isEmpty()) << "reported once per rise";

    // The ring was the last owner of scene 0, so emptying it here frees that scene on the calling
    // thread.
    surface.releaseRetiredScenes();
    EXPECT_EQ (surface.waitingRetiredScenes(), 0);
    EXPECT_TRUE (first.expired()) << "released on the message thread";
    acquireOnRenderThread (surface); // room again: the newest scene is adopted
    EXPECT_EQ (surface.waitingRetiredScenes(), 1);
    // The count is cumulative: making room does not reset it, it merely stops rising.
    EXPECT_EQ (surface.snapshot().ringFull, 1);

    surface.acquireNewestScene(); // on the message thread: counted as a violation
    EXPECT_EQ (surface.snapshot().mtViolations, 1);
}

TEST_F (DeckSurfaceTest, StatisticsLinesReportChangesAndTheFirstFrameOverBudgetOnce)
{
    DeckSurfaceSnapshot surface;
    surface.attached = true;
    // State 2 prints as live=1 shaders=1 usable=1. Further down, state 1 leads to the note about
    // missing shader support and state 0 prints all three as 0.
    surface.glState = 2;
    surface.frames = 10;
    surface.drawn = 9;
    // Printed with two decimals, so 3.456 appears as 3.46.
    surface.maxMs = 3.456;
    DeckGlStatsRecord record;
    // An empty function is accepted as the log; the line still comes back as the return value.
    const std::function<void (const juce::String&)> noLog;

    EXPECT_EQ (logDeckGlStats ("overview", surface, record, noLog),
               "[deckgl] overview attached=1 live=1 shaders=1 usable=1 frames=10 drawn=9 mtViolations=0 "
               "ringFull=0 over8=0 over16=0 maxMs=3.46");
    // Same snapshot, same record: nothing differs from the last report, so the line is empty.
    EXPECT_TRUE (logDeckGlStats ("overview", surface, record, noLog).isEmpty());

    surface.over8 = 2;
    surface.over16 = 1;
    EXPECT_TRUE (logDeckGlStats ("overview", surface, record, noLog)
                     .endsWith (juce::CharPointer_UTF8 ("  (frame over budget \xe2\x80\x94 reported once)")));
    // More late frames, from 1 to 5, give no further line, because the record already holds that
    // the budget was exceeded. Otherwise a slow machine would log at every poll.
    surface.over16 = 5;
    EXPECT_TRUE (logDeckGlStats ("overview", surface, record, noLog).isEmpty());

    // A change of GL state is reported on its own account, even though the budget note has been
    // used up.
    surface.glState = 1;
    EXPECT_TRUE (logDeckGlStats ("overview", surface, record, noLog)
                     .endsWith (juce::CharPointer_UTF8 (
                         "  (GL context unusable \xe2\x80\x94 no shader support \xe2\x80\x94 software fallback)")));
    surface.glState = 0;
    // Kept in a variable because the call updates the record: asking again for the second check
    // would return an empty line.
    const auto noContext = logDeckGlStats ("overview", surface, record, noLog);
    EXPECT_TRUE (noContext.contains (" live=0 shaders=0 usable=0 "));
    EXPECT_TRUE (noContext.endsWith (juce::CharPointer_UTF8 ("  (no GL context \xe2\x80\x94 software fallback)")));
}

// The fallback decision over a sequence of ticks: (time, jog, overview).
struct FallbackTick
{
    // Handed to checkGlFallback in place of a clock; the 2000 ms grace is measured between these
    // values.
    double nowMs;
    // Applied to both probes, as is attached; just the GL states differ between the jog and the
    // overview.
    bool showing;
    bool attached;
    // 0 is no context, 1 a context without shader support, 2 a usable one.
    int jogState;
    int overviewState;
    bool software = false; // both contexts draw on the CPU
};

// One row of the table: a sequence of ticks, the two settings the supervisor reads, and the tick
// at which it must give up GL.
struct FallbackCase
{
    const char* name;
    // What readForceNoGl answers. An empty string and "0" do not force the fallback, "1" does.
    const char* environment;
    std::vector<FallbackTick> ticks;
    int engagesAtTick; // -1: never
    // Compared with the start of the last logged line, and just for cases that engage.
    const char* engagedLineStart;
    const char* keepSoftwareGl = ""; // TARVELO_DECK_GL_SOFTWARE
};

TEST (DeckGlFallbackTest, EngagesForcedAtOnceWithoutShadersOrAfterTheGrace)
{
    // The grace ends at exactly 2000 ms. In "no context" it starts at 1000, tick 2999 is 1999 ms
    // in and still waits, and tick 3000 engages. Hiding at 2500 discards the grace begun at 1000,
    // so a new one runs from 5000 to 7000. A context usable at 1000 and gone at 1100 gets until
    // 3100. Missing shaders or a software renderer need no grace, since waiting would not change
    // them.
    const std::vector<FallbackCase> cases {
        { "forced", "1", { { 10, true, true, 2, 2 }, { 20, true, true, 2, 2 } }, 0,
          "[deckgl] TARVELO_FORCE_NO_GL set -- message-thread rendering forced" },
        { "zero is not forced", "0", { { 10, true, true, 2, 2 }, { 9000, true, true, 2, 2 } }, -1, "" },
        { "empty is not forced", "", { { 10, true, true, 2, 2 }, { 9000, true, true, 2, 2 } }, -1, "" },
        { "no shaders", "", { { 10, true, true, 2, 1 } }, 0,
          "[deckgl] GL CONTEXT UNUSABLE -- engaged immediately (a context exists but reports no shader support" },
        { "no context", "",
          { { 1000, true, true, 0, 2 }, { 2999, true, true, 0, 2 }, { 3000, true, true, 0, 2 } }, 2,
          "[deckgl] NO GL CONTEXT after the 2000 ms grace [jog] (jog attached=1 live=0" },
        { "hidden restarts the grace", "",
          { { 1000, true, true, 0, 0 }, { 2500, false, true, 0, 0 }, { 5000, true, true, 0, 0 },
            { 6999, true, true, 0, 0 }, { 7000, true, true, 0, 0 } },
          4, "[deckgl] NO GL CONTEXT after the 2000 ms grace [jog] [overview]" },
        { "lost after usable gets one more grace", "",
          { { 1000, true, true, 2, 2 }, { 1100, true, true, 0, 2 }, { 3099, true, true, 0, 2 },
            { 3100, true, true, 0, 2 } },
          3, "[deckgl] NO GL CONTEXT after the 2000 ms grace [jog]" },
        { "not attached never engages", "", { { 1000, true, false, 0, 0 }, { 9000, true, false, 0, 0 } }, -1, "" },
        { "a software renderer paints on the message thread", "",
          { { 1000, true, true, 0, 0 }, { 1100, true, true, 2, 2, true } }, 1,
          "[deckgl] SOFTWARE GL RENDERER -- engaged immediately (the context draws on the CPU" },
        { "unless GL is asked for", "", { { 1000, true, true, 2, 2, true }, { 9000, true, true, 2, 2, true } }, -1, "",
          "1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new supervisor for each case, because an engaged fallback stays engaged for the
        // session and would spill into the next row.
        DeckSurfaceSupervisor supervisor;
        juce::StringArray lines;
        int hides = 0;
        supervisor.log = [&lines] (const juce::String& line) { lines.add (line); };
        // Both settings come from the table, so the environment of the machine running the tests
        // has no say.
        supervisor.readForceNoGl = [&c] { return juce::String (c.environment); };
        supervisor.readKeepSoftwareGl = [&c] { return juce::String (c.keepSoftwareGl); };
        // Counts hides alone; a call with true would not show up in this number.
        supervisor.setSurfacesVisible = [&hides] (bool visible)
        {
            if (! visible)
                ++hides;
        };

        int engagedAt = -1;
        // The loop goes on after the fallback engages. The second tick of "forced" thus proves
        // that checkGlFallback returns true at the moment of engaging and not on every later tick.
        for (size_t i = 0; i < c.ticks.size(); ++i)
        {
            const auto& t = c.ticks[i];
            // Starts from a default snapshot, so the fields not set below are the same in every
            // case.
            DeckSurfaceSupervisor::Probe jog { t.showing, {} }, overview { t.showing, {} };
            jog.surface.attached = overview.surface.attached = t.attached;
            jog.surface.glState = t.jogState;
            overview.surface.glState = t.overviewState;
            jog.surface.softwareRenderer = overview.surface.softwareRenderer = t.software;
            if (supervisor.checkGlFallback (t.nowMs, jog, overview))
            {
                EXPECT_EQ (engagedAt, -1) << "engages once";
                engagedAt = static_cast<int> (i);
            }
        }
        EXPECT_EQ (engagedAt, c.engagesAtTick);
        EXPECT_EQ (supervisor.isFallbackEngaged(), c.engagesAtTick >= 0);
        if (c.engagesAtTick >= 0)
        {
            EXPECT_EQ (hides, 1);
            // Equality, not a bit test: no other reason may be set along with the fallback.
            EXPECT_EQ (supervisor.getHideReasons(), DeckSurfaceSupervisor::glFallbackReason);
            EXPECT_FALSE (supervisor.maySurfacesShow());
            ASSERT_FALSE (lines.isEmpty());
            // The last line is the one to look at, because a case that loses a usable context logs
            // the loss first.
            EXPECT_TRUE (lines[lines.size() - 1].startsWith (c.engagedLineStart)) << lines[lines.size() - 1];
            // The longer ending is expected where the GL state caused the fallback, not where the
            // environment forced it.
            if (juce::String (c.environment).isEmpty())
            {
                EXPECT_TRUE (lines[lines.size() - 1].endsWith (
                    ") -- falling back to message-thread rendering for the rest of this session. Deck visuals "
                    "will stall during message-thread stalls; playback is unaffected."));
            }
        }
        else
        {
            EXPECT_EQ (hides, 0);
            EXPECT_TRUE (supervisor.maySurfacesShow());
        }
    }
}

TEST (DeckGlFallbackTest, MesaSoftwareRenderersAreRecognised)
{
    // The names are matched anywhere in the string and without regard to case, as "Mesa X11
    // swrast" and "LLVMPIPE" show.
    for (const auto* renderer : { "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Mesa X11 swrast", "LLVMPIPE" })
        EXPECT_TRUE (isSoftwareGlRenderer (renderer)) << renderer;
    // "Mesa" alone must not match, since hardware drivers carry it too. An unknown or empty name
    // counts as hardware, so it does not cost a working GL surface.
    for (const auto* renderer : { "AMD Radeon RX 6600 (radeonsi, navi23)", "Mesa Intel(R) UHD Graphics 620", "?", "" })
        EXPECT_FALSE (isSoftwareGlRenderer (renderer)) << renderer;
}

TEST (DeckSceneTest, ScenesDrawAlikeUnlessSomethingDrawnChanged)
{
    DeckScene idle;
    idle.duration = 120.0;
    idle.position = 10.0;
    // Every variant is a copy of idle with its own change, so a failing line names the field that
    // is not compared.
    auto same = idle;
    same.publishedAtMs = 5000.0; // a newer stamp of a paused deck draws nothing new
    same.advanceSeconds = 0.01;
    EXPECT_TRUE (deckScenesDrawAlike (idle, same));

    auto moved = idle;
    moved.position = 10.5;
    EXPECT_FALSE (deckScenesDrawAlike (idle, moved));
    auto scrubbed = idle;
    scrubbed.overridePosition = 3.0;
    EXPECT_FALSE (deckScenesDrawAlike (idle, scrubbed));
    auto zoomed = idle;
    zoomed.zoomIndex = 1;
    EXPECT_FALSE (deckScenesDrawAlike (idle, zoomed));
    auto peaks = idle;
    // Even an empty peaks object differs from having none.
    peaks.peaks = std::make_shared<const DeckScenePeaks>();
    EXPECT_FALSE (deckScenesDrawAlike (idle, peaks));

    // Playing, the block timing is what the render thread extrapolates from.
    auto playing = idle;
    playing.playing = true;
    auto later = playing;
    later.publishedAtMs = 5000.0;
    EXPECT_FALSE (deckScenesDrawAlike (playing, later));
    // Playing by itself does not make scenes differ; it is the changed timing that does.
    EXPECT_TRUE (deckScenesDrawAlike (playing, playing));
}

TEST (DeckGlFallbackTest, ALostContextIsLoggedOnce)
{
    DeckSurfaceSupervisor supervisor;
    juce::StringArray lines;
    supervisor.log = [&lines] (const juce::String& line) { lines.add (line); };
    supervisor.readForceNoGl = [] { return juce::String(); };
    // Both probes are showing and attached. The lost one keeps the snapshot's initial glState,
    // which the supervisor takes as no context.
    DeckSurfaceSupervisor::Probe usable { true, {} }, lost { true, {} };
    usable.surface.attached = lost.surface.attached = true;
    usable.surface.glState = 2;
    // A usable tick has to come first: without it the missing context would count as one that has
    // not arrived yet, and no loss would be logged.
    supervisor.checkGlFallback (1000, usable, usable);
    supervisor.checkGlFallback (1100, lost, usable);
    // Still inside the grace that began at 1100, so neither a second loss line nor the fallback is
    // due.
    supervisor.checkGlFallback (1200, lost, usable);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], "[deckgl] jog context LOST after having been usable -- allowing one grace period for "
                         "recovery before falling back");
}

TEST_F (DeckSurfaceTest, AnOverlayHidesTheSurfacesAndOnlyTheLatestPostedRestoreShowsThem)
{
    DeckSurfaceSupervisor supervisor;
    // Records every call in order, so an extra hide or show is seen as well as a missing one.
    std::vector<bool> visibility;
    int publications = 0;
    supervisor.setSurfacesVisible = [&visibility] (bool visible) { visibility.push_back (visible); };
    supervisor.publishScene = [&publications] { ++publications; };

    supervisor.hideSurfacesForOverlay();
    supervisor.hideSurfacesForOverlay(); // already hidden for this reason: no second hide
    EXPECT_EQ (visibility, std::vector<bool> { false });
    EXPECT_EQ (supervisor.getHideReasons(), DeckSurfaceSupervisor::overlayReason);

    supervisor.requestRestore();
    supervisor.postRestoreIfPending();
    // Hiding again makes the restore already in the queue stale. If it still ran, the surfaces
    // would cover the overlay that has just come back.
    supervisor.hideSurfacesForOverlay(); // the editor came back before the restore ran
    // Gives the stale restore time to arrive; without running the loop the next checks would pass
    // for the wrong reason.
    test::runMessageLoopFor (50);
    EXPECT_EQ (supervisor.getHideReasons(), DeckSurfaceSupervisor::overlayReason) << "a stale restore does nothing";
    EXPECT_EQ (publications, 0);

    supervisor.requestRestore();
    supervisor.postRestoreIfPending();
    // Posting uses up the request, so a further restore needs a new requestRestore first.
    EXPECT_FALSE (supervisor.isRestorePending());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return supervisor.getHideReasons() == 0; }, 10000));
    EXPECT_EQ (publications, 1);
    EXPECT_EQ (visibility, (std::vector<bool> { false, true }));

    // With the GL fallback engaged the restore keeps the surfaces hidden.
    supervisor.readForceNoGl = [] { return juce::String ("yes"); };
    supervisor.log = [] (const juce::String&) {};
    // Default probes are enough, because a forced fallback does not look at the GL state.
    supervisor.checkGlFallback (0.0, {}, {});
    // Two reasons now hold at once. The restore removes the overlay reason and leaves the fallback
    // reason, so no show is called and no scene is published.
    supervisor.hideSurfacesForOverlay();
    supervisor.requestRestore();
    supervisor.postRestoreIfPending();
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] { return supervisor.getHideReasons() == DeckSurfaceSupervisor::glFallbackReason; }, 10000));
    EXPECT_EQ (visibility, (std::vector<bool> { false, true, false }));
    EXPECT_EQ (publications, 1);

    // A restore posted by a supervisor that is gone does nothing.
    {
        // The supervisor is destroyed at the end of this block while its restore is still queued.
        DeckSurfaceSupervisor shortLived;
        shortLived.setSurfacesVisible = [&visibility] (bool visible) { visibility.push_back (visible); };
        shortLived.hideSurfacesForOverlay();
        shortLived.requestRestore();
        shortLived.postRestoreIfPending();
    }
    test::runMessageLoopFor (50);
    // The fourth entry is the hide made by the short-lived supervisor. A restore that outlived it
    // would have added a fifth.
    EXPECT_EQ (visibility.size(), 4u);
}

TEST_F (DeckSurfaceTest, APublishedSceneCarriesTheBeatGridOnlyFromAReadyAnalysis)
{
    // The scene takes its colours from the current theme, so that has to be fixed before
    // composing.
    builtInDarkTheme().makeCurrent();
    DeckJogWheel jog;
    DeckOverviewWaveformStrip zoomed;
    jog.setTimeline (5.0, 60.0, false, 1234.0, 0.01, 0.01);
    jog.setPlayheadSource (nullptr, 48000.0, 77);
    const auto peaks = std::make_shared<const DeckScenePeaks>();
    zoomed.setPeaks (peaks, 1);
    zoomed.setHasTrack (true);
    zoomed.setOverridePosition (3.0);
    zoomed.setZoomIndex (1);

    // The tempo is filled in but not yet ready. The scene must then ignore it and carry 0 bpm, 4
    // beats a bar and no downbeat instead of the 128, 3 and true given here.
    DeckSceneTempo tempo;
    tempo.bpm = 128.0;
    tempo.beatsPerBar = 3;
    tempo.hasDownbeat = true;
    tempo.downbeatOffset = 2;
    const auto pending = composeDeckScene (jog, zoomed, tempo);
    EXPECT_EQ (pending.bpm, 0.0);
    EXPECT_EQ (pending.beatsPerBar, 4);
    EXPECT_FALSE (pending.hasDownbeat);
    EXPECT_EQ (pending.position, 5.0);
    EXPECT_EQ (pending.publishedAtMs, 1234.0);
    EXPECT_EQ (pending.sampleRate, 48000.0);
    EXPECT_EQ (pending.seekStamp, 77);
    EXPECT_EQ (pending.peaks, peaks);
    EXPECT_EQ (pending.peakState, 1);
    EXPECT_EQ (pending.zoomIndex, 1);
    EXPECT_TRUE (pending.hasTrack);
    EXPECT_EQ (pending.overridePosition, 3.0);
    EXPECT_EQ (pending.backgroundColour, currentTheme().colour (20).getARGB());
    EXPECT_EQ (pending.placeholderColour, currentTheme().colour (13).getARGB());

    // The flag is the one thing that changes between the two scenes, so it alone lets the tempo
    // through.
    tempo.ready = true;
    const auto ready = composeDeckScene (jog, zoomed, tempo);
    EXPECT_EQ (ready.bpm, 128.0);
    EXPECT_EQ (ready.beatsPerBar, 3);
    EXPECT_TRUE (ready.hasDownbeat);
    EXPECT_EQ (ready.downbeatOffset, 2);

    DeckSceneMailbox mailbox;
    DjDeckSurface jogSurface (&mailbox, DjDeckSurface::jogKind), zoomedSurface (&mailbox, DjDeckSurface::zoomedKind);
    EXPECT_EQ (jogSurface.getClearColour().getARGB(), DjDeckSurface::defaultClearColour);
    // The zoomed surface clears to the scene's background, the jog to a theme colour of its own;
    // until this call the jog has the default.
    applyDeckSurfaceClearColours (ready, jogSurface, zoomedSurface);
    EXPECT_EQ (zoomedSurface.getClearColour().getARGB(), ready.backgroundColour);
    EXPECT_EQ (jogSurface.getClearColour(), currentTheme().colour (33));
}

// Counts the scenes freed, and those freed on the render thread.
struct DeckSceneFreeCounter
{
    // Atomic, because scenes may be freed on either thread.
    std::atomic<int> freed { 0 };
    std::atomic<int> freedOnRenderThread { 0 };
    // Holds the id of no thread until the render thread stores its own, so frees before that are
    // not put down to it.
    std::atomic<std::thread::id> renderThread {};
};

TEST_F (DeckSurfaceTest, PublishingAndAcquiringOnTwoThreadsFreesEverySceneOnce)
{
    constexpr int sceneCount = 3000;
    DeckSceneFreeCounter counter;
    DeckSceneMailbox mailbox;
    // Held by pointer so that the test can destroy the surface before it counts the freed scenes.
    auto surface = std::make_unique<DjDeckSurface> (&mailbox, DjDeckSurface::zoomedKind);
    const auto peaks = std::make_shared<const DeckScenePeaks>();

    // Every scene shares one peaks object and has a deleter that counts. The count shows leaks and
    // double frees, the deleter's thread shows where a scene died, and the use count of peaks
    // confirms that the scenes let go of it.
    const auto makeScene = [&counter, &peaks] (int index)
    {
        auto* scene = new DeckScene();
        scene->position = index;
        scene->peaks = peaks;
        return std::shared_ptr<const DeckScene> (scene,
                                                 [&counter] (const DeckScene* s)
                                                 {
                                                     if (std::this_thread::get_id() == counter.renderThread.load())
                                                         counter.freedOnRenderThread.fetch_add (1);
                                                     counter.freed.fetch_add (1);
                                                     delete s;
                                                 });
    };

    std::atomic<bool> stop { false };
    std::thread render (
        [&]
        {
            // Stored before the first acquisition, so a scene freed by this thread cannot go
            // unnoticed.
            counter.renderThread.store (std::this_thread::get_id());
            while (! stop.load())
                surface->acquireNewestScene();
            surface->acquireNewestScene(); // sees the last publication
        });

    for (int i = 0; i < sceneCount; ++i)
    {
        mailbox.publish (makeScene (i));
        // Emptying the ring after each publication keeps room in it, as long as the render thread
        // does not run too far ahead.
        surface->releaseRetiredScenes();
    }
    // Set after the last publication, so the acquisition that follows the render loop finds the
    // final scene.
    stop.store (true);
    render.join();
    surface->releaseRetiredScenes();
    EXPECT_EQ (surface->waitingRetiredScenes(), 0);

    const auto stats = surface->snapshot();
    EXPECT_EQ (stats.mtViolations, 0);
    EXPECT_EQ (mailbox.getPublications(), sceneCount);
    // Whether the ring fills depends on how the threads are scheduled, so this check is made just
    // when it did not.
    if (stats.ringFull == 0)
    {
        EXPECT_EQ (counter.freedOnRenderThread.load(), 0)
            << "with room in the ring no scene is freed on the render thread";
    }

    surface.reset(); // releases the ring and the current scene
    // The mailbox may still hold the last scene. Publishing null replaces it, and then all 3000
    // must be gone.
    mailbox.publish (nullptr);
    EXPECT_EQ (counter.freed.load(), sceneCount);
    EXPECT_EQ (peaks.use_count(), 1);
}

} // namespace
} // namespace tarvelo
