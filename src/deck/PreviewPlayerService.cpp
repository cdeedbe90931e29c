/*
 * Loads one audio file at a time for preview and drives play, pause, stop and seek through
 * requests to a mixer. A load is served from the sample cache, decoded on the spot, or queued to a
 * worker thread whose result returns through the dispatcher. The same worker decodes preloads and,
 * when none wait, probes files for their duration. Separate locks guard the track details, the
 * queues and the dispatcher; pendingAsyncFile and pendingAutoPlay have no lock and tie a result to
 * the load still wanted. A timer picks up the end of playback.
 */
#include "deck/PreviewPlayerService.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{
constexpr int timerIntervalMs = 33;
constexpr juce::uint32 tentativeSeekSpacingMs = 33;

juce::String oneDecimal (double value) { return juce::String (value, 1); }
juce::String yesNo (bool value) { return value ? "true" : "false"; }
} // namespace

PreviewPlayerService::PreviewPlayerService (PreviewMixer& previewMixer)
    : juce::Thread ("PreviewPreload"), mixer (previewMixer)
{
    registerAudioFormatSet (probeFormats);
    dispatcher = productionDispatcher;
    cache.setInUsePredicate ([this] (const SampleBuffer* buffer) { return isMixerHolding (buffer); });
    // Started last, because run() uses the formats, the dispatcher and the cache set up above.
    startThread();
}

// The order matters. The alive flag turns closures still waiting in the message queue into no-ops,
// and the emptied dispatcher drops later posts from the worker. The buffer is given up and the
// mixer detached only after the join, when no decode can be running.
PreviewPlayerService::~PreviewPlayerService()
{
    stopTimer();
    alive->store (false);
    {
        const juce::ScopedLock sl (dispatcherLock);
        dispatcher = nullptr;
    }
    pendingAsyncFile = juce::File();
    pendingAutoPlay = false;

    // Signal, wake and join without a time limit: a decode in progress sees
    // the request between two blocks and ends. JUCE's timed stop would kill
    // the thread in the middle of it and take the process down.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);

    {
        const juce::ScopedLock sl (serviceLock);
        loadedBuffer = nullptr;
    }
    detachSource();
    cache.releaseCurrent();
}

void PreviewPlayerService::productionDispatcher (std::function<void()> function)
{
    juce::MessageManager::callAsync (std::move (function));
}

void PreviewPlayerService::setDispatcher (Dispatcher newDispatcher)
{
    const juce::ScopedLock sl (dispatcherLock);
    // An empty function restores the default, so only the destructor leaves the dispatcher empty.
    dispatcher = newDispatcher ? std::move (newDispatcher) : Dispatcher (productionDispatcher);
}

void PreviewPlayerService::dispatchToMessageThread (std::function<void()> function)
{
    // Copied under the lock but called outside it, so a dispatcher that runs its function at once
    // does not do so with the lock held. The closure carries its own copy of the alive flag, since
    // the service may be gone by the time it runs.
    Dispatcher copy;
    {
        const juce::ScopedLock sl (dispatcherLock);
        copy = dispatcher;
    }
    if (! copy)
        return;
    copy ([flag = alive, fn = std::move (function)]
          {
              if (flag->load())
                  fn();
          });
}

//==============================================================================
void PreviewPlayerService::setState (PreviewState newState, PreviewStateChangeReason why)
{
    // Stored before the state, so a listener told of the new state finds its reason. It is also
    // stored when the state stays the same, in which case no listener is called.
    reason.store (why);
    // One exchange, not a load and a store, so of two threads setting the same new state only one
    // goes on to notify.
    if (state.exchange (newState) == newState)
        return;
    // The end of a preview can come only while it plays: the timer that
    // watches for it runs from here until the state leaves Playing.
    if (newState == PreviewState::Playing)
        startTimer (timerIntervalMs);
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // On the message thread the listener runs before setState returns. From any other thread the
    // call is posted with the state set here, which may no longer be the current one when it
    // arrives.
    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        if (onStateChanged)
            onStateChanged (newState);
        return;
    }
    juce::MessageManager::callAsync ([this, flag = alive, newState]
                                     {
                                         if (flag->load() && onStateChanged)
                                             onStateChanged (newState);
                                     });
}

void PreviewPlayerService::detachSource()
{
    mixer.requestLoad (nullptr);
}

// The file and the buffer change under one lock, so getTitle cannot pair the new buffer with the
// old file. The mixer gets its request before Ready is announced, so a listener that starts
// playback at once does so after the load request.
void PreviewPlayerService::setLoadedSource (const juce::File& file, SampleBuffer* buffer)
{
    {
        const juce::ScopedLock sl (serviceLock);
        displayName = file.getFileName();
        lastError.clear();
        currentFile = file;
        loadedBuffer = buffer;
    }
    mixer.requestLoad (buffer);
    setState (PreviewState::Ready, PreviewStateChangeReason::Load);
}

// Does nothing while Idle, Loading, in Error or already Playing, or without a buffer. A refusal
// from mayStartPlaying leaves state and mixer as they were; when it is empty, playback is allowed.
void PreviewPlayerService::playIfLoaded()
{
    const auto now = state.load();
    if ((now == PreviewState::Ready || now == PreviewState::Paused || now == PreviewState::Stopped)
        && getLoadedBuffer() != nullptr)
    {
        if (mayStartPlaying && ! mayStartPlaying (getDisplayName()))
            return;
        mixer.requestPlay();
        setState (PreviewState::Playing, PreviewStateChangeReason::Transport);
    }
}

// A missing file ends in Error and a cached one is Ready at once; otherwise the decode is queued
// or, with useAsyncLoad off, made on the calling thread. Every path clears or replaces the pending
// file, so a late result for a different file is dropped as stale.
void PreviewPlayerService::load (const juce::File& file, bool autoPlay)
{
    const double started = juce::Time::getMillisecondCounterHiRes();
    const auto name = file.getFileName();

    if (! file.existsAsFile())
    {
        {
            const juce::ScopedLock sl (serviceLock);
            displayName = name;
            lastError = PreviewSampleCache::outcomeText (PreviewSampleCache::LoadOutcome::Missing);
            currentFile = file;
            loadedBuffer = nullptr;
        }
        pendingAsyncFile = juce::File();
        pendingAutoPlay = false;
        // The mixer is asked to let go before the cache is. Until the mixer has swapped the buffer
        // out, isMixerHolding still answers true for it.
        detachSource();
        cache.releaseCurrent();
        setState (PreviewState::Error, PreviewStateChangeReason::Error);
        juce::Logger::writeToLog ("[preview-load] error=missing path=" + name);
        return;
    }

    PreviewSampleCache::LoadOutcome outcome;
    double seconds = 0.0;
    // A hit finishes the load within this call even when useAsyncLoad is on, so a preloaded file
    // goes to Ready without passing through Loading.
    if (auto* resident = cache.acquire (file, 0, outcome, seconds))
    {
        pendingAsyncFile = juce::File();
        pendingAutoPlay = false;
        setLoadedSource (file, resident);
        juce::Logger::writeToLog ("[preview-load] ready path=" + name + " cacheHit=true decodeMs=0.0 totalMs="
                                  + oneDecimal (juce::Time::getMillisecondCounterHiRes() - started)
                                  + " seconds=" + oneDecimal (resident->lengthSeconds));
        if (autoPlay)
            playIfLoaded();
        return;
    }

    if (useAsyncLoad)
    {
        {
            const juce::ScopedLock sl (serviceLock);
            displayName = name;
            lastError.clear();
            currentFile = file;
            loadedBuffer = nullptr;
        }
        // Set before the file is queued, so the completion finds the load it belongs to.
        pendingAsyncFile = file;
        pendingAutoPlay = autoPlay;
        detachSource();
        cache.releaseCurrent();
        setState (PreviewState::Loading, PreviewStateChangeReason::Load);
        // Asked again because the worker may have brought the file in since the lookup above.
        if (! cache.isResident (file))
        {
            {
                const juce::ScopedLock sl (queueLock);
                // A file already waiting is not queued twice. The earlier request's completion
                // serves this load too, because results are matched by file and not by request.
                if (std::find (preloadQueue.begin(), preloadQueue.end(), file) == preloadQueue.end())
                    preloadQueue.push_back (file);
            }
            notify();
        }
        juce::Logger::writeToLog ("[preview-load] async-start path=" + name + " autoPlay=" + yesNo (autoPlay));
        return;
    }

    const double decodeStarted = juce::Time::getMillisecondCounterHiRes();
    // Blocks the caller until the decode ends. The previous source stays with the mixer meanwhile
    // and is detached only if this decode fails, or replaced if it succeeds.
    auto* decoded = cache.acquire (file, 1, outcome, seconds);
    const double decodeMs = juce::Time::getMillisecondCounterHiRes() - decodeStarted;
    if (decoded == nullptr)
    {
        {
            const juce::ScopedLock sl (serviceLock);
            displayName = name;
            lastError = PreviewSampleCache::outcomeText (outcome);
            currentFile = file;
            loadedBuffer = nullptr;
        }
        pendingAsyncFile = juce::File();
        pendingAutoPlay = false;
        detachSource();
        cache.releaseCurrent();
        setState (PreviewState::Error, PreviewStateChangeReason::Error);
        juce::Logger::writeToLog (juce::String ("[preview-load] error=") + PreviewSampleCache::outcomeLogName (outcome)
                                  + " path=" + name + " decodeMs=" + oneDecimal (decodeMs));
        return;
    }
    pendingAsyncFile = juce::File();
    pendingAutoPlay = false;
    setLoadedSource (file, decoded);
    juce::Logger::writeToLog ("[preview-load] ready path=" + name + " cacheHit=false decodeMs=" + oneDecimal (decodeMs)
                              + " totalMs=" + oneDecimal (juce::Time::getMillisecondCounterHiRes() - started)
                              + " seconds=" + oneDecimal (decoded->lengthSeconds) + " mode=sync");
    if (autoPlay)
        playIfLoaded();
}

// Success is decided by looking the file up again, not by the reported outcome, because the buffer
// may have left the cache or gone stale since the worker decoded it. The reported outcome only
// helps to choose the error.
void PreviewPlayerService::handleAsyncLoadResult (const juce::File& file, PreviewSampleCache::LoadOutcome reported)
{
    const auto name = file.getFileName();
    // The pending file is empty after a stop or a load settled without the worker, and different
    // after a newer async load. A plain preload with no load waiting for it also ends here.
    if (pendingAsyncFile == juce::File() || pendingAsyncFile != file)
    {
        juce::Logger::writeToLog ("[preview-load] async-stale path=" + name);
        return;
    }

    PreviewSampleCache::LoadOutcome lookup;
    double seconds = 0.0;
    if (auto* buffer = cache.acquire (file, 0, lookup, seconds))
    {
        // Read out before the pending fields are cleared. They are cleared before setLoadedSource
        // because its state callback may start another load, whose pending file must not be wiped
        // afterwards.
        const bool autoPlay = pendingAutoPlay;
        pendingAsyncFile = juce::File();
        pendingAutoPlay = false;
        setLoadedSource (file, buffer);
        juce::Logger::writeToLog ("[preview-load] async-ready path=" + name + " seconds="
                                  + oneDecimal (buffer->lengthSeconds) + " autoPlay=" + yesNo (autoPlay));
        if (autoPlay)
            playIfLoaded();
        return;
    }

    using Outcome = PreviewSampleCache::LoadOutcome;
    // A failed decode or missing file reported by the worker comes first, then a stale rate seen
    // by either side. What is left is NotResident: for example, a decode that worked but whose
    // buffer has since left the cache.
    Outcome outcome = Outcome::NotResident;
    if (reported == Outcome::DecodeFailed || reported == Outcome::Missing)
        outcome = reported;
    else if (reported == Outcome::RateStale || lookup == Outcome::RateStale)
        outcome = Outcome::RateStale;
    {
        const juce::ScopedLock sl (serviceLock);
        lastError = PreviewSampleCache::outcomeText (outcome);
        loadedBuffer = nullptr;
    }
    pendingAsyncFile = juce::File();
    pendingAutoPlay = false;
    setState (PreviewState::Error, PreviewStateChangeReason::Error);
    juce::Logger::writeToLog (juce::String ("[preview-load] async-error=") + PreviewSampleCache::outcomeLogName (outcome)
                              + " path=" + name);
}

void PreviewPlayerService::postLoadCompletion (const juce::File& file, PreviewSampleCache::LoadOutcome outcome,
                                               double seconds)
{
    dispatchToMessageThread ([this, file, outcome, seconds]
                             {
                                 // The load is settled before the duration is announced. The
                                 // duration is passed on for plain preloads and stale results too,
                                 // since it belongs to the file and not to the load.
                                 handleAsyncLoadResult (file, outcome);
                                 if (seconds > 0.0 && onDurationKnown)
                                     onDurationKnown (file, seconds);
                             });
}

//==============================================================================
void PreviewPlayerService::play()
{
    playIfLoaded();
}

void PreviewPlayerService::pause()
{
    if (state.load() != PreviewState::Playing)
        return;
    mixer.requestPause();
    setState (PreviewState::Paused, PreviewStateChangeReason::Transport);
}

void PreviewPlayerService::stop()
{
    // An async load under way loses its claim here. The worker may still decode the file, but the
    // completion finds no pending file and is dropped.
    pendingAsyncFile = juce::File();
    pendingAutoPlay = false;
    mixer.requestStop();
    // Idle is kept, while Loading and Error also become Stopped. A play after those does nothing,
    // because they leave no loaded buffer.
    if (state.load() != PreviewState::Idle)
        setState (PreviewState::Stopped, PreviewStateChangeReason::Stop);
}

bool PreviewPlayerService::seekTarget (double fraction, std::int64_t& target, double& lengthSeconds) const
{
    const double rate = deviceRate.load();
    // Written as a negated comparison so that a NaN rate is refused as well.
    if (! (rate > 0.0))
        return false;
    lengthSeconds = (double) mixer.bufferFrames.load() / rate;
    if (! (lengthSeconds > 0.0))
        return false;
    const auto frames = (std::int64_t) (lengthSeconds * rate);
    if (frames <= 0)
        return false;
    // NaN would pass through the clamp and has no defined integer value, so any fraction that is
    // not finite, infinity included, means the start.
    const double clamped = std::isfinite (fraction) ? std::clamp (fraction, 0.0, 1.0) : 0.0;
    target = std::clamp ((std::int64_t) ((double) frames * clamped), (std::int64_t) 0, frames - 1);
    return true;
}

// With release order, a thread that reads the new frame with acquire order also sees this
// generation or a later one.
void PreviewPlayerService::writeSeek (std::int64_t target, int generation)
{
    // The generation first, then the frame the audio thread takes it with.
    mixer.seekSerial.store (generation, std::memory_order_release);
    mixer.seekRequestFrame.store (target, std::memory_order_release);
}

// Not throttled, so the final position goes through even right after a tentative seek. Both kinds
// draw their generation from one counter, so a commit is numbered after the tentative seeks before
// it.
void PreviewPlayerService::seekToFraction (double fraction)
{
    std::int64_t target = 0;
    double lengthSeconds = 0.0;
    if (! seekTarget (fraction, target, lengthSeconds))
        return;
    const int generation = seekGeneration++;
    writeSeek (target, generation);
    ++committedSeeks;
    juce::Logger::writeToLog ("[seek] commit gen=" + juce::String (generation) + " frame=" + juce::String (target)
                              + " durSec=" + juce::String (lengthSeconds, 2));
}

void PreviewPlayerService::seekTentative (double fraction)
{
    std::int64_t target = 0;
    double lengthSeconds = 0.0;
    if (! seekTarget (fraction, target, lengthSeconds))
        return;
    if (seekThrottled)
    {
        const auto now = juce::Time::getMillisecondCounter();
        // The unsigned difference stays right when the millisecond counter wraps: from
        // 4,294,967,290 to 4 it is 10, which is under 33, so the seek is dropped. A dropped seek
        // leaves the stored time alone, so the spacing counts from the last one sent.
        if (lastTentativeSeekMs != 0 && (juce::uint32) (now - lastTentativeSeekMs) < tentativeSeekSpacingMs)
        {
            ++throttledSeeks;
            return;
        }
        // Zero means no tentative seek yet, so a counter reading of 0 is stored as 1.
        lastTentativeSeekMs = now != 0 ? now : 1;
    }
    const int generation = seekGeneration++;
    writeSeek (target, generation);
    ++tentativeSeeks;
    juce::Logger::writeToLog ("[seek] tentative gen=" + juce::String (generation) + " frame=" + juce::String (target));
}

void PreviewPlayerService::setVolume (float linearGain)
{
    // A gain of 3.0 becomes 2.0 and a negative one 0.0, but NaN and infinity fall back to unity
    // gain, not to a limit.
    mixer.setGain (std::isfinite (linearGain) ? std::clamp (linearGain, 0.0f, 2.0f) : 1.0f);
}

void PreviewPlayerService::setDeviceSampleRate (double hz)
{
    // A rate that is not finite or is below 8000 becomes 8000, so the divisions by deviceRate
    // never see zero from here. The cache gets the same value, because buffer frames are turned
    // into seconds with this rate.
    const double rate = std::isfinite (hz) ? std::max (hz, 8000.0) : 8000.0;
    deviceRate.store (rate);
    cache.setSampleRate (rate);
}

//==============================================================================
void PreviewPlayerService::requestPreload (const juce::File& file)
{
    if (! file.existsAsFile() || cache.isResident (file))
        return;
    {
        const juce::ScopedLock sl (queueLock);
        // The worker takes a file off the queue before decoding it, so the one in flight must be
        // checked separately or a repeated request would queue it again.
        if (file == preloadInFlight || std::find (preloadQueue.begin(), preloadQueue.end(), file) != preloadQueue.end())
            return;
        preloadQueue.push_back (file);
    }
    notify();
}

// Asks only for the duration: the worker serves this queue when no preload waits, and the probe
// puts nothing in the cache. A file already queued for preload is skipped, since its completion
// reports the duration as well.
void PreviewPlayerService::requestDeferredPreload (const juce::File& file)
{
    if (! file.existsAsFile() || cache.isResident (file))
        return;
    {
        const juce::ScopedLock sl (queueLock);
        if (std::find (preloadQueue.begin(), preloadQueue.end(), file) != preloadQueue.end()
            || std::find (probeQueue.begin(), probeQueue.end(), file) != probeQueue.end())
            return;
        probeQueue.push_back (file);
    }
    notify();
}

int PreviewPlayerService::getQueuedPreloadCount() const
{
    const juce::ScopedLock sl (queueLock);
    // A file being decoded has already left the queue and is not counted.
    return (int) preloadQueue.size();
}

int PreviewPlayerService::getQueuedProbeCount() const
{
    const juce::ScopedLock sl (queueLock);
    return (int) probeQueue.size();
}

void PreviewPlayerService::run()
{
    // Handed to both the decode and the length count, so either can end early at shutdown.
    const DecodeStopPredicate shouldStop = [this] { return threadShouldExit(); };
    while (! threadShouldExit())
    {
        juce::File file;
        bool isPreload = false;
        int backlog = 0;
        {
            const juce::ScopedLock sl (queueLock);
            if (! preloadQueue.empty())
            {
                file = preloadQueue.front();
                preloadQueue.pop_front();
                isPreload = true;
                // Set under the same lock that takes the file off the queue, so requestPreload
                // never finds it in neither place.
                preloadInFlight = file;
            }
            else if (! probeQueue.empty())
            {
                file = probeQueue.front();
                probeQueue.pop_front();
            }
            backlog = (int) (preloadQueue.size() + probeQueue.size());
        }

        // A default file means both queues were empty.
        if (file == juce::File())
        {
            // A request made after the queues were read has already signalled
            // the event, so this wait returns at once for it.
            wait (-1);
            continue;
        }

        if (isPreload)
        {
            // Read for the log only. A file already resident still goes on to post its completion,
            // which an async load may be waiting for.
            const bool cacheHit = cache.isResident (file);
            const double started = juce::Time::getMillisecondCounterHiRes();
            PreviewSampleCache::LoadOutcome outcome;
            double seconds = 0.0;
            auto* buffer = cache.decodeForPreload (file, outcome, seconds, shouldStop);
            {
                // Cleared whether or not the decode worked, so a file that failed can be requested
                // again.
                const juce::ScopedLock sl (queueLock);
                preloadInFlight = juce::File();
            }
            // An interrupted decode is not a real result, so it is neither logged nor posted.
            if (threadShouldExit())
                break;
            auto line = "[preview-preload] file=" + file.getFileName() + " cacheHit=" + yesNo (cacheHit) + " decodeMs="
                        + oneDecimal (juce::Time::getMillisecondCounterHiRes() - started)
                        + " backlog=" + juce::String (backlog);
            if (buffer == nullptr)
                line << " result=" << PreviewSampleCache::outcomeLogName (outcome);
            juce::Logger::writeToLog (line);
            postLoadCompletion (file, outcome, seconds);
        }
        else
        {
            double seconds = 0.0;
            std::unique_ptr<juce::AudioFormatReader> reader (probeFormats.createReaderFor (file));
            // Without a reader or a sample rate the duration stays 0 and is not reported.
            // Otherwise 441,000 samples at 44,100 Hz give 10 s.
            if (reader != nullptr && reader->sampleRate > 0.0)
                seconds = (double) exactLengthInSamples (file, *reader, shouldStop) / reader->sampleRate;
            if (threadShouldExit())
                break;
            seconds = std::max (0.0, seconds);
            juce::Logger::writeToLog ("[preview-probe] file=" + file.getFileName() + " secs=" + oneDecimal (seconds)
                                      + " backlog=" + juce::String (backlog));
            if (seconds > 0.0)
                dispatchToMessageThread ([this, file, seconds]
                                         {
                                             if (onDurationKnown)
                                                 onDurationKnown (file, seconds);
                                         });
        }
    }
}

//==============================================================================
void PreviewPlayerService::handleFinished()
{
    // The state changes first, so a handler that starts the next preview is not overwritten by
    // Stopped afterwards.
    setState (PreviewState::Stopped, PreviewStateChangeReason::Finished);
    if (onPlaybackFinished)
        onPlaybackFinished();
}

void PreviewPlayerService::timerCallback()
{
    if (mixer.takeFinished())
        handleFinished();
    // Checked after the finish is handled: if the handler has started another preview, the state
    // is Playing again and the timer runs on. After a pause or stop it ends at the next tick.
    if (state.load() != PreviewState::Playing)
        stopTimer();
}

bool PreviewPlayerService::isMixerHolding (const SampleBuffer* buffer) const
{
    // Doubt is answered with true, since a wrong false would call a buffer free that the mixer
    // still has. The two pointers are read one after the other, so the count is compared again at
    // the end: 6 before and 8 after means a swap came between, and neither reading can be relied
    // on.
    const auto before = mixer.bufferSwapSequence.load (std::memory_order_acquire);
    if ((before & 1) != 0)
        return true;   // a swap is in progress
    const bool held = mixer.currentBuffer.load (std::memory_order_acquire) == buffer
                      || mixer.pendingBuffer.load (std::memory_order_acquire) == buffer;
    return held || mixer.bufferSwapSequence.load (std::memory_order_acquire) != before;
}

//==============================================================================
double PreviewPlayerService::getPositionSeconds() const
{
    const double rate = deviceRate.load();
    // Position counts frames at the device rate, so 96,000 at 48,000 Hz is 2 s.
    return rate > 0.0 ? (double) mixer.position.load() / rate : 0.0;
}

double PreviewPlayerService::getLengthSeconds() const
{
    const double rate = deviceRate.load();
    return rate > 0.0 ? (double) mixer.bufferFrames.load() / rate : 0.0;
}

juce::String PreviewPlayerService::getCurrentPath() const
{
    const juce::ScopedLock sl (serviceLock);
    return currentFile == juce::File() ? juce::String() : currentFile.getFullPathName();
}

juce::File PreviewPlayerService::getCurrentFile() const
{
    const juce::ScopedLock sl (serviceLock);
    return currentFile;
}

juce::String PreviewPlayerService::getDisplayName() const
{
    const juce::ScopedLock sl (serviceLock);
    return displayName;
}

juce::String PreviewPlayerService::getLastError() const
{
    const juce::ScopedLock sl (serviceLock);
    return lastError;
}

juce::String PreviewPlayerService::getTitle() const
{
    const juce::ScopedLock sl (serviceLock);
    // Without a tagged title the file name stands in: "Intro.wav" gives "Intro".
    if (loadedBuffer != nullptr && loadedBuffer->title.isNotEmpty())
        return loadedBuffer->title;
    return currentFile.getFileNameWithoutExtension();
}

juce::String PreviewPlayerService::getArtist() const
{
    const juce::ScopedLock sl (serviceLock);
    return loadedBuffer != nullptr ? loadedBuffer->artist : juce::String();
}

double PreviewPlayerService::getBpm() const
{
    const juce::ScopedLock sl (serviceLock);
    return loadedBuffer != nullptr ? loadedBuffer->bpm : 0.0;
}

SampleBuffer* PreviewPlayerService::getLoadedBuffer() const
{
    const juce::ScopedLock sl (serviceLock);
    // The lock covers reading the pointer, not using the buffer afterwards; a later load can
    // replace it.
    return loadedBuffer;
}

bool PreviewPlayerService::isActive() const
{
    // Playing is read from the mixer and not from the state, so the answer follows what the mixer
    // is doing and may lag behind a request. Paused counts as active although nothing sounds.
    return state.load() == PreviewState::Paused || mixer.isPlaying.load();
}

} // namespace tarvelo
