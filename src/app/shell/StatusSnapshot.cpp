/*
 * Turns engine readings and the Set's grid sizes into plain numbers for the status bar; only the
 * level meter keeps state from one tick to the next.
 */
#include "app/shell/StatusSnapshot.h"

#include "audio/engine/ProcessingConfig.h"
#include "model/SetModel.h"

#include <cmath>

namespace tarvelo
{

void StatusLevelMeter::update (float meanSquare, bool clipped, juce::uint32 nowMs) noexcept
{
    // A NaN or infinity let in here would stay in the smoothed value for good, since each update
    // feeds the old value back.
    const float reading = std::isfinite (meanSquare) ? juce::jmax (0.0f, meanSquare) : 0.0f;
    smoothed = reading * 0.18f + smoothed * 0.82f;
    if (clipped)
    {
        clipHeld = true;
        clipHoldUntilMs = nowMs + (juce::uint32) clipHoldMs;
    }
}

float StatusLevelMeter::getLevelDb() const noexcept
{
    if (! (smoothed > 1.0e-12f))
        return floorDb;
    return juce::jmax (floorDb, 10.0f * std::log10 (smoothed));
}

bool StatusLevelMeter::isClipIndicated (juce::uint32 nowMs) const noexcept
{
    // Signed reading of the wrapped difference: a hold until 100, asked at 4294967290, still has
    // 106 ms left.
    return clipHeld && (juce::int32) (clipHoldUntilMs - nowMs) > 0;
}

int countPadSlots (const SetModel& model)
{
    int slots = 0;
    for (const auto& bank : model.banks)
        slots += juce::jmax (1, bank.gridRows) * juce::jmax (1, bank.gridCols);
    return slots;
}

float processingPresetFigure (int preset)
{
    const auto config = makeProcessingPresetConfig (preset);
    return config.gainStageEnabled ? config.targetLufs : StatusLevelMeter::floorDb;
}

} // namespace tarvelo
