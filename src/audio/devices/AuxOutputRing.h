#pragma once

#include "audio/devices/IAuxOutputTap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvelo
{

// The stereo ring between the primary device's callback (the one producer,
// through the engine's tap) and an auxiliary device's callback (the one
// consumer). Neither side waits: frames that do not fit are dropped and
// counted, frames that are missing are played as silence and counted.
// Owned by AudioOutputHost; sized on the message thread while nothing points
// at it.
class AuxOutputRing final : public IAuxOutputTap
{
public:
    AuxOutputRing() = default;
    AuxOutputRing (const AuxOutputRing&) = delete;
    AuxOutputRing& operator= (const AuxOutputRing&) = delete;

    // Message thread: room for `capacityFrames` frames, emptied, counters 0.
    void prepare (int capacityFrames);

    // Producer: writes what fits; returns the frames written.
    int write (const float* left, const float* right, int frames) noexcept override;
    // Consumer: reads what is there and zero-fills the rest; returns the
    // frames read.
    int read (float* left, float* right, int frames) noexcept;

    int getNumReady() const noexcept { return fifo.getNumReady(); }
    int getCapacity() const noexcept { return capacity; }

    std::atomic<std::uint64_t> overrunFrames { 0 };    // frames the producer had no room for
    std::atomic<std::uint64_t> underrunFrames { 0 };   // frames the consumer asked for and did not get

private:
    juce::AbstractFifo fifo { 1 };
    std::vector<float> leftSamples;
    std::vector<float> rightSamples;
    int capacity = 0;   // 0 or less: not prepared
};

// The consumer's side of the bridge: it reads the ring with a resampling
// ratio that follows the ring's fill, so that two device clocks running at
// slightly different speeds never drift apart. Its state belongs to the
// auxiliary device's callback; prepare() runs on the message thread before
// that callback is registered.
class AuxBridgeReader final
{
public:
    static constexpr double fillGain = 0.05;
    static constexpr double maxDeviation = 0.002;
    static constexpr double ratioSmoothing = 0.1;

    // nominalRatio = primary rate / auxiliary rate; maxChunk = the auxiliary
    // block size (frames per readChunk call).
    void prepare (AuxOutputRing* source, int targetFillFrames, double nominalRatio, int maxChunkFrames);

    // n <= maxChunk output frames at the current, drift-corrected ratio.
    void readChunk (float* left, float* right, int n) noexcept;
    // Any number of frames, in chunks; silence when not prepared.
    void readStereo (float* left, float* right, int frames) noexcept;

    int getTargetFill() const noexcept { return targetFill; }
    int getWorkCapacity() const noexcept { return workCapacity; }
    double getNominalRatio() const noexcept { return nominalRatio; }
    double getCurrentRatio() const noexcept { return currentRatio; }
    double getLastRatio() const noexcept { return lastRatio; }
    int getLastFill() const noexcept { return lastFill; }

    std::atomic<std::uint64_t> shortfall { 0 };   // frames the ring could not supply

private:
    AuxOutputRing* ring = nullptr;
    int targetFill = 0;
    double nominalRatio = 1.0;
    double currentRatio = 1.0;
    int maxChunk = 0;
    int workCapacity = 0;
    int held = 0;
    std::vector<float> workLeft;
    std::vector<float> workRight;
    juce::LagrangeInterpolator interpolatorLeft;
    juce::LagrangeInterpolator interpolatorRight;
    double lastRatio = 1.0;
    int lastFill = 0;
};

} // namespace tarvelo
