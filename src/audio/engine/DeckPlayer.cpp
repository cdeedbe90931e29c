/*
 * Streams a deck's track into the mix from two sides that meet in atomics. Apart from a seek of a
 * playing deck, transport calls shut the audio thread out with quiesce, then change the renderer
 * under setupLock. That leaves playing off until a seek turns it on, so a track is heard only
 * after load, a successful pollAttach and then seek. Each played block takes up a waiting seek,
 * mixes, and publishes its position. The renderer reads the reader's cache, so it is detached
 * before the reader loads anew or closes.
 */
#include "audio/engine/DeckPlayer.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace tarvelo
{

void DeckPlayer::prepareToPlay (double rate, int block)
{
    const std::lock_guard guard (setupLock);
    deviceRate.store (rate, std::memory_order_relaxed);
    blockSize.store (std::max (0, block), std::memory_order_relaxed);
    renderer.prepare (rate, block);
}

// Clears playing before looking at inRender, while render raises inRender before looking at
// playing. Both use sequentially consistent operations, so either the block sees playing off or
// this wait sees the block running. On failure playing stays off.
bool DeckPlayer::quiesce() noexcept
{
    playing.exchange (false);
    for (int i = 0; i < 65536; ++i)
        if (! inRender.load())
            return true;
    const auto rate = std::max (deviceRate.load (std::memory_order_relaxed), 1.0);
    const auto block = std::max (blockSize.load (std::memory_order_relaxed), 1);
    // About eight blocks in milliseconds, but at least 20 polls: 512 frames at 48000 Hz give 85,
    // while 64 frames give 10 and are raised to 20.
    const auto polls = std::max (20, (int) std::floor ((double) block * 8.0 * 1000.0 / rate));
    for (int i = 0; i < polls; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (! inRender.load())
            return true;
    }
    return false;
}

void DeckPlayer::setStreamingEnabled (bool enabled)
{
    streamingEnabled.store (enabled, std::memory_order_relaxed);
    if (! enabled && quiesce())
    {
        const std::lock_guard guard (setupLock);
        seekTarget.store (-1);
        renderer.deactivate();
    }
}

void DeckPlayer::load (const juce::File& file, std::int64_t key)
{
    if (! isStreamingEnabled() || ! quiesce())
        return;
    {
        // The reader resets its cache for the new load below: the renderer
        // lets go of it first, so no later seek can read it meanwhile.
        const std::lock_guard guard (setupLock);
        seekTarget.store (-1);
        renderer.detach();
    }
    reader.start ({ key, file, 0, 0 });
    // Tells this load from an earlier one: pollAttach passes over a Ready status that carries
    // another key.
    pendingKey = key;
    attachPending = true;
}

bool DeckPlayer::pollAttach()
{
    if (! attachPending || ! isStreamingEnabled())
        return false;
    const auto status = reader.statusCopy();
    // quiesce comes last because it silences the deck; the cheaper tests must pass first. If it
    // fails, attachPending stays set and the next poll tries again.
    if (status.state != DeckReaderState::Ready || status.sessionKey != pendingKey || ! quiesce())
        return false;
    {
        const std::lock_guard guard (setupLock);
        seekTarget.store (-1);
        renderer.attach ({ (std::uint64_t) status.sessionKey, status.sampleRate, status.totalFrames, status.channels },
                         &reader.getCache());
    }
    publishedKey.store (status.sessionKey, std::memory_order_relaxed);
    attachPending = false;
    return true;
}

void DeckPlayer::seek (std::int64_t frame)
{
    if (! isStreamingEnabled())
        return;

    // Playing: the jump waits for the target's window (see the class).
    // The stream and its length change only while the audio thread is kept
    // out, by this thread, so reading them here is safe.
    const auto key = (std::int64_t) renderer.getStream().sessionKey;
    const auto total = renderer.getStream().totalFrames;
    // A deck that has run out, or a target at or past the end, takes the quiesced path below
    // instead of waiting for a window.
    if (playing.load() && isPublishedActive() && renderer.hasStream() && frame < total)
    {
        const auto target = std::max<std::int64_t> (0, frame);
        seekTarget.store (target);
        publishedFrame.store (target, std::memory_order_relaxed);
        reader.requestSeekWindow (key, target);
        return;
    }

    if (! quiesce())
        return;
    bool active = false;
    {
        const std::lock_guard guard (setupLock);
        // Drops a jump still waiting, which would otherwise move the deck off the new position at
        // its next block.
        seekTarget.store (-1);
        renderer.seek (frame);
        lastFrame = renderer.getPosition();
        active = renderer.isActive();
    }
    // Set last, since from here on the audio thread may enter the renderer again.
    playing.store (active);
}

bool DeckPlayer::stop()
{
    if (! quiesce())
        return false;
    const std::lock_guard guard (setupLock);
    seekTarget.store (-1);
    renderer.deactivate();
    return true;
}

bool DeckPlayer::unload()
{
    if (! quiesce())
        return false;
    {
        const std::lock_guard guard (setupLock);
        seekTarget.store (-1);
        renderer.detach();
    }
    // Without this, a later pollAttach could attach the load just given up.
    attachPending = false;
    pendingKey = 0;
    publishedKey.store (0, std::memory_order_relaxed);
    publishedFrame.store (0, std::memory_order_relaxed);
    publishedActive.store (false, std::memory_order_relaxed);
    publishedStarved.store (false, std::memory_order_relaxed);
    reader.close();
    return true;
}

bool DeckPlayer::seekMayJump (std::int64_t target, int numSamples) noexcept
{
    if (target != seekWaitTarget)
    {
        seekWaitTarget = target;
        seekWaitedSamples = 0;
    }
    // Counts rendered samples instead of reading a clock. At 48000 Hz the limit is 96000 samples,
    // so blocks of 512 give up waiting on the 188th (96256).
    seekWaitedSamples += std::max (0, numSamples);
    if (reader.seekWindowFilledAt() == target)
        return true;
    const auto rate = deviceRate.load (std::memory_order_relaxed);
    return (double) seekWaitedSamples > std::max (rate, 1.0) * seekWaitLimitSeconds;
}

bool DeckPlayer::render (juce::AudioBuffer<float>& buffer, ChannelPair pair, int numSamples) noexcept
{
    inRender.exchange (true);
    const bool played = playing.load();
    if (played)
    {
        auto target = seekTarget.load();
        bool jumped = false;
        if (target >= 0 && seekMayJump (target, numSamples))
        {
            renderer.seek (target);
            // Moves the base for the advance too, so publish does not count the jump as frames
            // played.
            lastFrame = renderer.getPosition();
            jumped = true;
        }
        renderer.setTargetGain (outputGain.load (std::memory_order_relaxed)
                                * trackGain.load (std::memory_order_relaxed));
        renderer.setTempo (tempoRatio.load (std::memory_order_relaxed));
        renderer.setJog (jogMode.load (std::memory_order_relaxed), jogSpeed.load (std::memory_order_relaxed));
        renderer.render (buffer, pair, numSamples);
        // A waiting target is shown in place of the position; once jumped, -1 lets the real
        // position through.
        publish (numSamples, target >= 0 && ! jumped ? target : -1);
        // Cleared after the publication, so that a reader that sees no
        // pending seek sees the position after the jump. A newer target
        // stored meanwhile stays pending.
        if (jumped)
            seekTarget.compare_exchange_strong (target, -1);
    }
    inRender.exchange (false);
    return played;
}

void DeckPlayer::publish (int numSamples, std::int64_t shownTarget) noexcept
{
    const auto key = (std::int64_t) renderer.getStream().sessionKey;
    const auto position = renderer.getPosition();
    const bool active = renderer.isActive();
    const bool seekPending = shownTarget >= 0;
    publishedKey.store (key, std::memory_order_relaxed);
    publishedFrame.store (seekPending ? shownTarget : position, std::memory_order_relaxed);
    publishedActive.store (active, std::memory_order_relaxed);
    publishedStarved.store (renderer.isStarved(), std::memory_order_relaxed);

    // Moving from 1000 to 1512 gives 512; moving back from 1000 to 900 gives 0, and the next block
    // measures from 900.
    const auto advance = std::max<std::int64_t> (0, position - lastFrame);
    lastFrame = position;
    const auto rate = renderer.getDeviceRate();
    const auto micros = rate > 0.0 ? (std::int64_t) std::floor ((double) numSamples * 1000000.0 / rate) : 0;
    // While a seek is pending the playhead is not fresh: readers show the
    // target (the published frame, or the controller's parked position).
    const auto ticks = seekPending ? (std::int64_t) 0 : juce::Time::getHighResolutionTicks();

    // The count goes from 4 to 5 while the fields change and to 6 when they are whole. The plain
    // store at the end relies on publish being the only writer.
    const auto sequence = playheadSequence.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    playheadFrame.store (seekPending ? shownTarget : position, std::memory_order_relaxed);
    playheadTicks.store (ticks, std::memory_order_relaxed);
    playheadAdvance.store (advance, std::memory_order_relaxed);
    playheadBlockMicros.store (micros, std::memory_order_relaxed);
    playheadSequence.store (sequence + 2, std::memory_order_release);

    // The true position, even while a seek waits, so that the reader keeps feeding what is still
    // audible.
    demandFrame.store (position, std::memory_order_relaxed);
    demandActive.store (active, std::memory_order_relaxed);
    if (active)
        reader.requestRefill (key, position);
}

DeckPlayhead DeckPlayer::readPlayhead() const noexcept
{
    DeckPlayhead playhead;
    bool consistent = false;
    for (int attempt = 0; attempt < 8 && ! consistent; ++attempt)
    {
        const auto before = playheadSequence.load (std::memory_order_acquire);
        // An odd count means a write is under way; the try is spent without reading the fields.
        if ((before & 1u) != 0)
            continue;
        playhead.frame = playheadFrame.load (std::memory_order_relaxed);
        playhead.ticks = playheadTicks.load (std::memory_order_relaxed);
        playhead.advance = playheadAdvance.load (std::memory_order_relaxed);
        playhead.blockMicros = playheadBlockMicros.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        consistent = playheadSequence.load (std::memory_order_relaxed) == before;
    }
    // After eight failed tries the published frame stands in, with zero ticks marking it as not
    // fresh.
    if (! consistent)
        playhead = { publishedFrame.load (std::memory_order_relaxed), 0, 0, 0, false };
    // Read outside the sequence check, so it may belong to a neighbouring block.
    playhead.active = publishedActive.load (std::memory_order_relaxed);
    return playhead;
}

} // namespace tarvelo
