/*
 * Renders looping cart voices through the real mixer, so that a benchmark can time renderBlock
 * alone. Building a MixerBench prepares the mixer, posts one trigger command per voice to the
 * queue, and renders warm-up blocks with that queue before timing starts. The commands hold raw
 * pointers to samples owned by a function-local static, which is filled on first use and shared by
 * later fixtures.
 */
#pragma once

// The cart mixer set up for benchmarks: shared 10-second stereo buffers and a
// mixer with N looping voices, either inside their fades (every frame takes
// the full per-frame path) or settled.
#include "audio/engine/BusRouting.h"
#include "audio/engine/CartMixer.h"
#include "audio/engine/EngineCommandQueue.h"
#include "audio/cache/SampleBuffer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace tarvelo::bench
{

constexpr int blockFrames = 256;
constexpr double sampleRate = 48000.0;
constexpr int bufferFrames = 480000;   // 10 s
constexpr int bufferCount = 8;
constexpr int deviceChannels = 8;

inline const std::vector<std::unique_ptr<SampleBuffer>>& sharedBuffers()
{
    static const auto buffers = []
    {
        std::vector<std::unique_ptr<SampleBuffer>> all;
        for (int b = 0; b < bufferCount; ++b)
        {
            auto buffer = std::make_unique<SampleBuffer>();
            buffer->sampleRate = sampleRate;
            buffer->audio.setSize (2, bufferFrames);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < bufferFrames; ++i)
                    buffer->audio.setSample (ch, i, 0.1f * (float) std::sin (0.01 * (b + 1) * i + ch));
            all.push_back (std::move (buffer));
        }
        return all;
    }();
    return buffers;
}

// Spreads the voices over the first half of a buffer, so that at least 240000 frames lie ahead of
// each start. Voice 1 starts at 7919, and voice 31 wraps from 245489 to 5489.
inline int startFrameOf (int voice) { return (voice * 7919) % (bufferFrames / 2); }

struct MixerBench
{
    MixerBench (int voices, bool fading) : outputs ((size_t) deviceChannels, std::vector<float> (blockFrames))
    {
        mixer.prepare (sampleRate, blockFrames);
        for (auto& ch : outputs)
            pointers.push_back (ch.data());
        for (int v = 0; v < voices; ++v)
        {
            EngineCommand c;
            c.type = triggerCartCommand;
            c.cartId = v;
            c.buffer = sharedBuffers()[(size_t) (v % bufferCount)].get();
            c.gain = 0.7f;
            c.loop = 1;
            c.trimStartFrame = startFrameOf (v);
            // The long fade is 1073741824 frames, over six hours at 48 kHz, while the short one is
            // 10 ms and ends within two 256-frame blocks.
            c.fadeInFrames = fading ? 1 << 30 : 480;
            c.fadeOutFrames = 4800;
            c.role = v == 0 ? 1 : 2;
            c.outputBus = v % 3;
            c.cueToHeadphones = v % 4 == 0 ? 1 : 0;
            queue.post (c, "trigger_cart");
        }
        // Past the short fades and the ducking ramp for the steady case.
        for (int i = 0; i < (fading ? 1 : 40); ++i)
            renderBlock();
    }

    void renderBlock() { mixer.render (pointers.data(), deviceChannels, blockFrames, queue, routing); }

    CartMixer mixer;
    EngineCommandQueue queue;
    BusRouting routing;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> pointers;
};

} // namespace tarvelo::bench
