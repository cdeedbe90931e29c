#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

class SetModel;

// The level and clip readings of the status record, kept by the heartbeat:
// the engine's mean-square output level, smoothed (0.18 of the new reading,
// 0.82 of the old) and read in dB with a floor of -120, and a clip indicator
// held for 250 ms after the engine last reported clipping. Times are the
// millisecond counter's, compared across its wrap. Message thread only.
class StatusLevelMeter final
{
public:
    static constexpr int clipHoldMs = 250;
    static constexpr float floorDb = -120.0f;

    // One heartbeat tick's readings.
    void update (float meanSquare, bool clipped, juce::uint32 nowMs) noexcept;

    float getSmoothedMeanSquare() const noexcept { return smoothed; }
    // 10 log10 of the smoothed level, at least -120; -120 at or below 1e-12.
    float getLevelDb() const noexcept;
    bool isClipIndicated (juce::uint32 nowMs) const noexcept;

private:
    float smoothed = 0.0f;
    bool clipHeld = false;
    juce::uint32 clipHoldUntilMs = 0;
};

// The Set's pad slots: over all its Banks, max(1, rows) x max(1, columns).
int countPadSlots (const SetModel& model);

// The figure of a processing preset the status record carries: its cue-pad
// loudness target while that stage is on, else -120.
float processingPresetFigure (int preset);

} // namespace tarvelo
