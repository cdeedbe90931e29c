/*
 * Turns stored source frames into device samples, one block at a time: a block is read from the
 * chunk cache into the scratch buffer, resampled into the output block, scaled by the gain ramp
 * and added to the caller's buffer. Normal play and scratching share this path but choose speed
 * and direction differently, and both move the position by the frames the resampler reports as
 * used. Attaching leaves the deck stopped; a seek to a frame before the end is what makes it
 * active. When the cache lacks the frames, the deck adds nothing for that block and reports itself
 * starved.
 */
#include "audio/engine/DeckRenderer.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

void DeckRenderer::prepare (double rate, int block)
{
    deviceRate = rate;
    blockSize = std::max (0, block);
    output.setSize (2, blockSize, false, false, false);
    output.clear();
    // A gain ramp lasts 10 ms, for example 480 samples at 48000 Hz; the floor of 1 keeps the
    // divisions by this length valid.
    rampLength = std::max (1, (int) std::floor (rate * 0.01));
    // A stream attached before the first device start, or before a restart
    // at a larger block, needs room for the new block size.
    if (cache != nullptr)
        sizeScratch();
}

// Allocates, so it is called from prepare and attach and not from render. At equal rates and a
// block of 512 it makes 100 * 512 + 17 = 51217 frames, enough for the 16 spare frames the render
// methods ask for on top of the fastest jog.
void DeckRenderer::sizeScratch()
{
    const double r = stream.sampleRate > 0.0 && deviceRate > 0.0 ? stream.sampleRate / deviceRate : 1.0;
    // Room for the fastest scratch: 100 times the normal speed.
    const auto frames = std::ceil (std::max (r * (double) maxJogSpeed, 1.0) * (double) blockSize) + 17.0;
    scratch.setSize (2, std::max (1, (int) frames), false, false, false);
    scratch.clear();
}

void DeckRenderer::attach (const LongAudioChunkIdentity& info, const LongAudioChunkCache* chunkCache)
{
    stream = info;
    cache = chunkCache;
    position = 0;
    active = false;
    starved = false;
    // A new stream starts at the wanted gain instead of finishing a ramp begun on the previous
    // one.
    currentGain = targetGain;
    gainStep = 0.0f;
    sizeScratch();
    resampler.setNumChannels (std::clamp (info.channels, 1, 2));
}

void DeckRenderer::detach() noexcept
{
    cache = nullptr;
    stream = { 0, 48000.0, 0, 2 };
    position = 0;
    deactivate();
}

void DeckRenderer::seek (std::int64_t frame) noexcept
{
    starved = false;
    resampler.reset();
    if (cache == nullptr)
    {
        position = 0;
        active = false;
        return;
    }
    position = std::clamp<std::int64_t> (frame, 0, std::max<std::int64_t> (0, stream.totalFrames));
    // Seeking to the end or past it leaves the deck inactive, as does an empty stream.
    active = position < stream.totalFrames;
}

void DeckRenderer::setTargetGain (float gain) noexcept
{
    if (! std::isfinite (gain))
        return;
    const auto x = std::max (0.0f, gain);
    // The ramp is computed only when the target changes. Recomputing it for the same target on
    // each block would shrink the step every time and stretch the ramp far beyond its length.
    if (x != targetGain)
    {
        targetGain = x;
        gainStep = (x - currentGain) / (float) rampLength;
    }
}

void DeckRenderer::setTempo (float value) noexcept
{
    // The finite check must come first, because std::clamp passes a NaN through unchanged.
    if (std::isfinite (value))
        tempo = std::clamp (value, minTempo, maxTempo);
}

void DeckRenderer::setJog (bool mode, float target) noexcept
{
    jogMode = mode;
    if (std::isfinite (target))
        jogTarget = std::clamp (target, -maxJogSpeed, maxJogSpeed);
}

bool DeckRenderer::canRender (const juce::AudioBuffer<float>& buffer, ChannelPair pair, int n) const noexcept
{
    const int channels = buffer.getNumChannels();
    return n > 0 && active && cache != nullptr && stream.totalFrames > 0 && stream.channels > 0 && pair.left >= 0
           && pair.right >= 0 && pair.left < channels && pair.right < channels && deviceRate > 0.0
           && stream.sampleRate > 0.0;
}

void DeckRenderer::render (juce::AudioBuffer<float>& buffer, ChannelPair pair, int n) noexcept
{
    if (jogMode)
        renderScratch (buffer, pair, n);
    else
        renderNormal (buffer, pair, n);
}

void DeckRenderer::renderNormal (juce::AudioBuffer<float>& buffer, ChannelPair pair, int n) noexcept
{
    // Handled before the early returns, so a mode change is noticed even while nothing can be
    // rendered. The next scratch then starts from standstill with no direction.
    if (jogMode != lastJogMode)
    {
        jogSpeed = 0.0f;
        lastDirection = 0.0f;
        resampler.reset();
        lastJogMode = jogMode;
    }
    if (! canRender (buffer, pair, n))
        return;
    const auto total = stream.totalFrames;
    if (position >= total)
    {
        position = total;
        active = false;
        starved = false;
        return;
    }
    // Source frames used per device sample: a 44100 Hz stream on a 48000 Hz device at tempo 1
    // gives 0.91875.
    const double e = stream.sampleRate / deviceRate * (double) tempo;
    if (! std::isfinite (e) || e <= 0.0)
        return;
    const int g = std::min ({ blockSize, buffer.getNumSamples(), n, output.getNumSamples() });
    if (g <= 0)
        return;

    // Asks for the computed need plus 16 spare frames, so 512 samples at a ratio of 1 read 528.
    // Spare frames are not lost: the position moves only by what was used, and the next block
    // reads them again.
    const auto m = (int) std::min<double> ((double) scratch.getNumSamples(), std::ceil ((double) g * e) + 16.0);
    const auto a = (int) std::min<std::int64_t> (total - position, m);
    if (a <= 0)
    {
        position = total;
        active = false;
        return;
    }
    // The position stays put on a failed read, so the next block tries the same frames again.
    if (! cache->read (stream.sessionKey, { position, a }, scratch, 0).complete)
    {
        starved = true;
        return;
    }
    // Near the end fewer real frames remain than were asked for. With 100 left of 528, the other
    // 428 are zeroed, or old samples in the scratch buffer would be heard.
    if (a < m)
        for (int c = 0; c < scratch.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (scratch.getWritePointer (c, a), m - a);

    const int u = resampler.process (e, scratch, output, g);
    if (u <= 0)
    {
        starved = true;
        return;
    }
    applyGain (g);
    mixInto (buffer, pair, g);
    starved = false;
    // Capped because the resampler may also have used some of the zero padding past the end.
    position += std::min<std::int64_t> (total - position, u);
    if (position >= total)
    {
        position = total;
        active = false;
    }
}

void DeckRenderer::renderScratch (juce::AudioBuffer<float>& buffer, ChannelPair pair, int n) noexcept
{
    if (jogMode != lastJogMode)
    {
        jogSpeed = 0.0f;
        lastDirection = 0.0f;
        resampler.reset();
        lastJogMode = jogMode;
    }
    if (! canRender (buffer, pair, n))
        return;
    const int g = std::min ({ blockSize, buffer.getNumSamples(), n, output.getNumSamples() });
    if (g <= 0)
        return;

    // The largest speed change in this block, scaled so that the whole range from -100 to 100
    // takes one ramp length. At 48000 Hz a block of 120 samples allows a change of 50.
    const float slew = 200.0f * (float) g / (float) rampLength;
    if (jogSpeed < jogTarget)
        jogSpeed = std::min (jogTarget, jogSpeed + slew);
    else if (jogSpeed > jogTarget)
        jogSpeed = std::max (jogTarget, jogSpeed - slew);

    // Near standstill the deck is silent and the position holds, which does not count as starving.
    // The speed is zeroed only if the target is near zero too, so a ramp crossing zero carries on.
    if (std::abs (jogSpeed) < 0.01f)
    {
        if (std::abs (jogTarget) < 0.01f)
            jogSpeed = 0.0f;
        starved = false;
        return;
    }
    const float d = jogSpeed > 0.0f ? 1.0f : -1.0f;
    // The resampler's state comes from frames read the other way. The last direction survives a
    // standstill, so reversing after a pause resets it as well.
    if (lastDirection != 0.0f && lastDirection != d)
        resampler.reset();
    lastDirection = d;

    const double h = std::abs ((double) jogSpeed) * stream.sampleRate / deviceRate;
    if (! std::isfinite (h) || h <= 0.0)
        return;
    const auto total = stream.totalFrames;
    const double wanted = std::ceil ((double) g * h);
    const auto m = (int) std::min<double> ((double) scratch.getNumSamples(), wanted + 16.0);
    const std::int64_t room = d > 0.0f ? total - position : position;
    const auto a = (int) std::min<std::int64_t> (room, m);
    // At either end of the stream the deck falls silent but stays active, so the platter can still
    // be turned back.
    if (a <= 0)
    {
        starved = false;
        return;
    }
    // Going backwards, the frames just before the position are read and then reversed. From
    // position 1000 with 400 frames, 600 to 999 are read and 999 plays first.
    const std::int64_t first = d > 0.0f ? position : position - a;
    if (! cache->read (stream.sessionKey, { first, a }, scratch, 0).complete)
    {
        // The position follows the platter even while the audio is missing.
        const auto step = (std::int64_t) std::min<double> ((double) room, wanted);
        position = std::clamp<std::int64_t> (d > 0.0f ? position + step : position - step, 0, total);
        starved = true;
        return;
    }
    for (int c = 0; c < scratch.getNumChannels(); ++c)
    {
        if (d < 0.0f)
        {
            auto* samples = scratch.getWritePointer (c);
            std::reverse (samples, samples + a);
        }
        // Padding follows the reversal, so the silence lands after the real frames in both
        // directions.
        if (a < m)
            juce::FloatVectorOperations::clear (scratch.getWritePointer (c, a), m - a);
    }

    const int w = resampler.process (h, scratch, output, g);
    if (w < 1)
    {
        starved = true;
        return;
    }
    applyGain (g);
    mixInto (buffer, pair, g);
    const auto moved = std::min<std::int64_t> (room, w);
    position = std::clamp<std::int64_t> (d > 0.0f ? position + moved : position - moved, 0, total);
    starved = false;
}

// Scales the deck's own output block before it is mixed, so audio already in the caller's buffer
// keeps its level.
void DeckRenderer::applyGain (int samples) noexcept
{
    if (gainStep == 0.0f && currentGain == 1.0f)
        return;
    const int channels = std::min (2, output.getNumChannels());
    float* const data[2] = { output.getWritePointer (0), channels > 1 ? output.getWritePointer (1) : nullptr };
    for (int i = 0; i < samples; ++i)
    {
        if (gainStep != 0.0f)
        {
            currentGain += gainStep;
            if ((gainStep > 0.0f && currentGain >= targetGain) || (gainStep < 0.0f && currentGain <= targetGain))
            {
                // Landing exactly on the target removes the rounding error of the summed steps and
                // ends the ramp.
                currentGain = targetGain;
                gainStep = 0.0f;
            }
        }
        for (int c = 0; c < channels; ++c)
            data[c][i] *= currentGain;
    }
}

// Adds to what the buffer holds rather than replacing it. A mono stream feeds its one channel to
// both sides.
void DeckRenderer::mixInto (juce::AudioBuffer<float>& buffer, ChannelPair pair, int samples) noexcept
{
    const bool mono = resampler.getNumChannels() < 2 || output.getNumChannels() < 2;
    buffer.addFrom (pair.left, 0, output, 0, 0, samples);
    buffer.addFrom (pair.right, 0, output, mono ? 0 : 1, 0, samples);
}

} // namespace tarvelo
