// The preview player over a real PreviewMixer, whose audio-thread half the
// test runs itself: loads (missing, asynchronous, stale, resident), the
// transport's state rules, seeks, the end of playback, the worker's queues
// and the service going away in the middle of a decode.
#include "deck/PreviewPlayerService.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Posted calls wait here until the test runs them on its own thread.
struct PreviewTestDispatcher
{
    // Guards calls, which the service's worker fills while the test thread counts and drains it.
    std::mutex mutex;
    std::deque<std::function<void()>> calls;

    PreviewPlayerService::Dispatcher make()
    {
        // The function keeps a pointer to this struct, so the dispatcher has to outlive the
        // service holding it. The fixture declares it before the service for that reason.
        return [this] (std::function<void()> call)
        {
            const std::lock_guard guard (mutex);
            calls.push_back (std::move (call));
        };
    }
    size_t pending()
    {
        const std::lock_guard guard (mutex);
        return calls.size();
    }
    void runAll()
    {
        for (;;)
        {
            // Each call is moved out under the lock but run after the lock is released, because a
            // call that posts another would otherwise lock the same mutex twice. Calls run in the
            // order they were posted, and those posted meanwhile are run too before the loop ends.
            std::function<void()> call;
            {
                const std::lock_guard guard (mutex);
                if (calls.empty())
                    return;
                call = std::move (calls.front());
                calls.pop_front();
            }
            call();
        }
    }
};

// What the engine does once its device has stopped (AudioEngine::
// releaseAllVoiceSources): the voice lets go of the buffer it plays, so the
// player's cache may free it.
void releasePreviewMixerHold (PreviewMixer& mixer)
{
    // Must not overlap with a render. That holds here because the test thread also plays the audio
    // thread. Clearing only currentBuffer would not be enough: the voice and a load not yet
    // adopted can refer to a buffer as well.
    mixer.voice.reset();
    mixer.loadRequested = false;
    mixer.pendingBuffer = nullptr;
    mixer.currentBuffer = nullptr;
}

bool previewLogHas (const CapturingLogger& log, const juce::String& text)
{
    // Finds a fragment anywhere in the log, for lines whose timings, such as decodeMs, differ from
    // run to run.
    return log.lines().joinIntoString ("\n").contains (text);
}

class PreviewPlayerServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();   // this thread is the message thread
        // Both files hold 48000 frames at 48 kHz, exactly one second. The "seconds=1.0" log texts
        // and the seek frames below rest on that.
        for (auto* f : { &a, &b })
            ASSERT_TRUE (writeWav (*f, 48000.0, 2, 48000, sine (440.0, 48000.0)));
        service = std::make_unique<PreviewPlayerService> (mixer);
        // Set before any load, so that completions land in the test's queue and take effect only
        // when settle() or runAll() runs them.
        service->setDispatcher (dispatcher.make());
        service->onStateChanged = [this] (PreviewState s) { notified.push_back (s); };
    }

    void TearDown() override
    {
        // The mixer lets go first, since the cache that owns the buffers goes with the service. A
        // test that has already reset the service passes through here unharmed.
        releasePreviewMixerHold (mixer);
        service.reset();
    }

    // One block of the audio thread.
    void renderBlock (int frames = 512)
    {
        // Renders on the test's own thread, so the mixer's published values can be read as soon as
        // this returns.
        juce::AudioBuffer<float> out (2, frames);
        out.clear();
        mixer.render (out, 0, 1, frames);
    }

    // Waits for the worker's completions and runs them here.
    void settle (size_t completions)
    {
        // A failed ASSERT leaves only this helper, and the calling test carries on. More
        // completions than asked for are accepted, and all that are pending then run.
        ASSERT_TRUE (waitUntil ([&] { return dispatcher.pending() >= completions; }));
        dispatcher.runAll();
    }

    // Order matters: the two files are named from dir, and the service refers to mixer and
    // dispatcher. log is destroyed first of all, which works because TearDown has already ended
    // the service and its worker.
    TempDir dir;
    juce::File a = dir.file ("a.wav"), b = dir.file ("b.wav");
    PreviewMixer mixer;
    PreviewTestDispatcher dispatcher;
    std::unique_ptr<PreviewPlayerService> service;
    std::vector<PreviewState> notified;
    CapturingLogger log;
};
} // namespace

TEST_F (PreviewPlayerServiceTest, AMissingFileIsAnErrorWithItsTextAndLogLine)
{
    // The missing file is found inside load() itself, so even with asynchronous loading the error
    // is there on return and no settle() is needed.
    service->load (dir.file ("gone.wav"), true);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Error);
    EXPECT_EQ (service->getLastError(), "File not found.");
    EXPECT_EQ (service->getDisplayName(), "gone.wav");
    EXPECT_TRUE (log.contains ("[preview-load] error=missing path=gone.wav"));
    // Error is the only notification: the load never passed through Loading.
    EXPECT_EQ (notified, std::vector<PreviewState> { PreviewState::Error });
    service->play();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Error) << "nothing to play";
}

TEST_F (PreviewPlayerServiceTest, AnOlderAsynchronousLoadIsStaleAndAResidentFileIsReadyAtOnce)
{
    std::vector<std::pair<juce::String, double>> durations;
    service->onDurationKnown = [&] (const juce::File& f, double s) { durations.emplace_back (f.getFileName(), s); };

    // Neither completion can run before settle(), so a's result is bound to arrive after b has
    // replaced it as the wanted file, however fast the worker is.
    service->load (a, false);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Loading);
    service->load (b, true);
    EXPECT_TRUE (log.contains ("[preview-load] async-start path=b.wav autoPlay=true"));
    // Two, because a stale decode posts its completion like any other.
    settle (2);

    EXPECT_TRUE (log.contains ("[preview-load] async-stale path=a.wav"));
    EXPECT_TRUE (log.contains ("[preview-load] async-ready path=b.wav seconds=1.0 autoPlay=true"));
    EXPECT_EQ (service->getPreviewState(), PreviewState::Playing);
    EXPECT_EQ (service->getCurrentPath(), b.getFullPathName());
    EXPECT_EQ (durations.size(), 2u) << "both decodes measured their file";
    // Loading appears once for two loads, since the second found the player already in that state.
    // The stale completion adds nothing to the list.
    EXPECT_EQ (notified, (std::vector<PreviewState> { PreviewState::Loading, PreviewState::Ready, PreviewState::Playing }));

    // a stayed in the cache: loading it is a hit, Ready at once.
    service->load (a, false);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Ready);
    // The text stops at totalMs= because that time varies, whereas a cache hit reports a decode
    // time of exactly 0.0.
    EXPECT_TRUE (previewLogHas (log, "[preview-load] ready path=a.wav cacheHit=true decodeMs=0.0 totalMs="));
    EXPECT_TRUE (previewLogHas (log, " seconds=1.0"));
    EXPECT_EQ (service->getTitle(), "a") << "no title tag: the file name without extension";
}

TEST_F (PreviewPlayerServiceTest, AFailedAsynchronousDecodeEndsInErrorWithTheWorkersOutcome)
{
    // The file exists, so it passes the check for missing files and fails only in the worker's
    // decode.
    const auto garbage = dir.file ("garbage.mp3");
    ASSERT_TRUE (garbage.replaceWithText ("not audio"));
    service->load (garbage, true);
    settle (1);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Error);
    EXPECT_EQ (service->getLastError(), "Cannot preview this file (unsupported or corrupt).");
    EXPECT_TRUE (log.contains ("[preview-load] async-error=decode-failed path=garbage.mp3"));
    // One failure leaves two kinds of line: this one from the load that waited for it, and the
    // worker's own [preview-preload] line with its result.
    EXPECT_TRUE (previewLogHas (log, "[preview-preload] file=garbage.mp3 cacheHit=false decodeMs="));
    EXPECT_TRUE (previewLogHas (log, " result=decode-failed"));
}

TEST_F (PreviewPlayerServiceTest, TransportFollowsItsStateRulesAndNotifiesEachChangeOnce)
{
    // With nothing loaded, pause and play are ignored rather than treated as errors.
    service->pause();
    service->play();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Idle);
    service->stop();
    EXPECT_TRUE (mixer.stopRequested.load()) << "stop in Idle still silences the mixer";
    EXPECT_TRUE (notified.empty()) << "but notifies nothing";

    // From here load() decodes before it returns, so the state can be checked straight away and
    // Loading is never notified.
    service->setUseAsyncLoad (false);
    service->load (a, false);
    EXPECT_TRUE (previewLogHas (log, "[preview-load] ready path=a.wav cacheHit=false decodeMs="));
    EXPECT_TRUE (previewLogHas (log, " mode=sync"));
    EXPECT_EQ (service->getPreviewState(), PreviewState::Ready);
    service->pause();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Ready);
    service->play();
    // The repeated play must not add a second Playing to the list checked below.
    service->play();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Playing);
    EXPECT_EQ (service->getLastReason(), PreviewStateChangeReason::Transport);
    service->pause();
    service->stop();
    EXPECT_EQ (service->getLastReason(), PreviewStateChangeReason::Stop);
    // Six calls, from load to stop, give four entries: the pause in Ready and the second play
    // changed nothing.
    EXPECT_EQ (notified, (std::vector<PreviewState> { PreviewState::Ready, PreviewState::Playing, PreviewState::Paused,
                                                      PreviewState::Stopped }));
    EXPECT_EQ (service->getLoadedBuffer()->sourcePath, a.getFullPathName()) << "stop keeps the buffer";

    // Values out of range are clamped, not refused: a rate of 0 becomes 8000, and a volume of 5.0
    // reaches the mixer as 2.0.
    service->setDeviceSampleRate (0.0);
    EXPECT_EQ (service->getDeviceSampleRate(), 8000.0);
    service->setVolume (5.0f);
    EXPECT_EQ (mixer.gain.load(), 2.0f);
}

TEST_F (PreviewPlayerServiceTest, AStartItsOwnerRefusesLeavesThePlayerAsItWas)
{
    bool deviceRuns = false;
    juce::StringArray asked;
    // Reads deviceRuns by reference, so the test can change the owner's answer between calls, and
    // records each time it is asked.
    service->mayStartPlaying = [&] (const juce::String& fileName)
    {
        asked.add (fileName);
        return deviceRuns;
    };
    service->setUseAsyncLoad (false);

    // A load asked to play, then Play: neither reaches the mixer.
    service->load (a, true);
    service->play();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Ready);
    EXPECT_FALSE (mixer.playRequested.load());
    // Asked once by the load that wanted to play and once by play(), each time with the bare file
    // name.
    EXPECT_EQ (asked, juce::StringArray ({ "a.wav", "a.wav" }));

    deviceRuns = true;
    service->play();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Playing);
    // No block is rendered in this test, so the flag is cleared here in the mixer's place. Left
    // set, it would make the later check that Play requested nothing fail.
    EXPECT_TRUE (mixer.playRequested.exchange (false));

    // Paused while the device goes: Play leaves it paused; Stop still stops.
    service->pause();
    deviceRuns = false;
    service->play();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Paused);
    EXPECT_FALSE (mixer.playRequested.load());
    service->stop();
    EXPECT_EQ (service->getPreviewState(), PreviewState::Stopped);
}

TEST_F (PreviewPlayerServiceTest, SeeksTargetFramesWithTheGenerationWrittenFirst)
{
    service->setUseAsyncLoad (false);
    service->load (a, false);
    renderBlock();   // the mixer adopts the buffer and publishes its length
    // Seek targets are worked out from this length, so the cases below mean nothing until a block
    // has been rendered.
    ASSERT_EQ (mixer.bufferFrames.load(), 48000);
    EXPECT_NEAR (service->getLengthSeconds(), 1.0, 1e-9);

    // The fraction is limited to 0..1 and the target to the last frame. Thus 0.5 gives 24000,
    // while 1.0 and 7.0 both give 47999 instead of 48000, which would lie one past the end.
    struct Case
    {
        double fraction;
        std::int64_t frame;
    };
    // A new mixer starts at serial 0 and each seek adds one. Nothing is rendered inside the loop,
    // so each request simply replaces the one before.
    int generation = 1;
    for (const auto& c : { Case { 1.0, 47999 }, Case { -0.5, 0 }, Case { 0.5, 24000 }, Case { 7.0, 47999 } })
    {
        service->seekToFraction (c.fraction);
        EXPECT_EQ (mixer.seekRequestFrame.load(), c.frame) << c.fraction;
        EXPECT_EQ (mixer.seekSerial.load(), generation) << c.fraction;
        EXPECT_TRUE (log.contains ("[seek] commit gen=" + juce::String (generation) + " frame=" + juce::String (c.frame)
                                   + " durSec=1.00"));
        ++generation;
    }
    service->seekToFraction (0.0);
    renderBlock();
    EXPECT_EQ (mixer.position.load(), 0);

    // A seek while paused is where play resumes.
    service->play();
    renderBlock();
    service->pause();
    renderBlock();
    service->seekToFraction (0.25);
    renderBlock();
    // Equal serials mean that the mixer has taken up the latest seek, even though it is paused.
    EXPECT_EQ (mixer.seekSerialApplied.load(), mixer.seekSerial.load());
    EXPECT_EQ (mixer.position.load(), 12000);
    service->play();
    renderBlock (256);
    // 0.25 of 48000 is 12000, and one block of 256 frames leads to 12256. The block rendered while
    // paused did not move the position.
    EXPECT_EQ (mixer.position.load(), 12000 + 256);

    // Tentative seeks while dragging: one per 33 ms when throttled.
    service->seekTentative (0.1);
    service->seekTentative (0.2);
    // The second call normally falls within the 33 ms and is held back, but a slow machine may let
    // both through. Only the sum and a minimum of one are therefore certain.
    EXPECT_EQ (service->getTentativeSeekCount() + service->getThrottledSeekCount(), 2);
    EXPECT_GE (service->getTentativeSeekCount(), 1);
    service->setSeekThrottled (false);
    service->seekTentative (0.3);
    service->seekTentative (0.4);
    // Without the throttle both calls go through and the last one wins: 0.4 of 48000 is 19200.
    EXPECT_EQ (mixer.seekRequestFrame.load(), 19200);
    // Four from the table, then 0.0 and 0.25. Tentative seeks are counted apart.
    EXPECT_EQ (service->getCommittedSeekCount(), 6);
}

TEST_F (PreviewPlayerServiceTest, PlaybackThatEndsByItselfStopsWithReasonFinishedOnce)
{
    int finished = 0;
    service->onPlaybackFinished = [&] { ++finished; };
    service->setUseAsyncLoad (false);
    service->load (a, true);
    ASSERT_EQ (service->getPreviewState(), PreviewState::Playing);
    // 48000 / 512 is 93 in whole numbers, so 101 blocks are rendered, or 51712 frames, which is
    // safely past the end of the file.
    for (int i = 0; i < 48000 / 512 + 8; ++i)
        renderBlock();
    ASSERT_TRUE (mixer.finished.load());

    auto* mm = juce::MessageManager::getInstance();
    const auto until = juce::Time::getMillisecondCounterHiRes() + 60000;
    // The mixer's flag alone does not change the service's state. The test pumps the message loop
    // until the service has reacted, giving up after 60 seconds.
    while (finished == 0 && juce::Time::getMillisecondCounterHiRes() < until)
        mm->runDispatchLoopUntil (5);
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (service->getPreviewState(), PreviewState::Stopped);
    EXPECT_EQ (service->getLastReason(), PreviewStateChangeReason::Finished);
    // Leaves time for a wrong second notification to show up.
    mm->runDispatchLoopUntil (100);
    EXPECT_EQ (finished, 1);
}

TEST_F (PreviewPlayerServiceTest, TheMixersSourceIsInUseAndSurvivesARateChange)
{
    service->setUseAsyncLoad (false);
    service->load (a, false);
    // This block makes the mixer adopt the buffer as its current source. Without it nothing would
    // hold the buffer once the cache releases it.
    renderBlock();
    auto* held = service->getLoadedBuffer();
    service->getCache().releaseCurrent();   // only the mixer holds it now
    service->setDeviceSampleRate (44100.0);
    // The same pointer, not merely the same path: the buffer was kept, not decoded again for 44.1
    // kHz.
    ASSERT_EQ (service->getLoadedBuffer(), held);
    EXPECT_EQ (service->getCache().residentPaths(), juce::StringArray (a.getFullPathName()))
        << "the mixer's current source is never purged";
}

TEST_F (PreviewPlayerServiceTest, PreloadsDecodeAndProbesOnlyMeasure)
{
    std::vector<std::pair<juce::String, double>> durations;
    service->onDurationKnown = [&] (const juce::File& f, double s) { durations.emplace_back (f.getFileName(), s); };
    service->requestDeferredPreload (b);
    service->requestPreload (a);
    service->requestPreload (a);
    service->requestPreload (dir.file ("gone.wav"));
    // Two completions for four requests: the probe of b and one decode of a.
    settle (2);
    // Polled, so the test does not depend on the worker having written this line by the time the
    // completions ran.
    EXPECT_TRUE (waitUntil ([&] { return previewLogHas (log, "[preview-probe] file=b.wav secs=1.0"); }));
    EXPECT_TRUE (service->getCache().isResident (a));
    EXPECT_FALSE (service->getCache().isResident (b)) << "a probe decodes nothing";
    ASSERT_EQ (durations.size(), 2u);
    EXPECT_TRUE (previewLogHas (log, "[preview-preload] file=a.wav cacheHit=false"));
}

TEST_F (PreviewPlayerServiceTest, GoingAwayInTheMiddleOfADecodeStopsTheWorkerAndPostsNothing)
{
    // Two minutes at 44.1 kHz, resampled to 48 kHz: long enough that the
    // service usually goes while the worker decodes it.
    const auto longFile = dir.file ("long.wav");
    ASSERT_TRUE (writeWav (longFile, 44100.0, 2, 44100 * 120, sine (220.0, 44100.0)));
    service->load (longFile, true);
    // An empty queue means that the worker has taken the job. Going away earlier would only test a
    // job that never started.
    ASSERT_TRUE (waitUntil ([&] { return service->getQueuedPreloadCount() == 0; }));
    // The mixer needs no release first: the completion has not run, so no buffer has reached it.
    service.reset();
    dispatcher.runAll();   // anything posted before the end finds the service gone
    // Holds whichever side wins the race: a decode cut short posts nothing, and one that had
    // finished finds no service to report to.
    EXPECT_FALSE (previewLogHas (log, "[preview-load] async-ready"));
}
