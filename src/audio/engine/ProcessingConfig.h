#pragma once

namespace tarvelo
{

class AudioEngine;

// The engine's processing parameters, as one processing preset sets them.
// The engine reads the output gain, the compressor block and the leveler
// block (applyProcessingConfig); the cue-pad gain stage at the end is shown
// by the presets view and read by the cue pad normalisation, never by the
// engine. A plain record, passed by value.
struct ProcessingConfig
{
    float outputGainDb = 0.0f;             // the preset's input gain, applied to the cue pads on Master

    bool compressorEnabled = false;
    float compressorThresholdDb = -18.0f;
    float compressorRatio = 1.0f;          // x in x:1
    float compressorKneeDb = 0.0f;
    float compressorAttackMs = 10.0f;
    float compressorReleaseMs = 200.0f;
    float compressorMakeupDb = 0.0f;

    // The preset's automatic gain control, run by the leveler.
    bool levelerEnabled = false;
    float levelerTargetDb = -18.0f;
    float levelerMaxGainDb = 15.0f;        // the AGC's boost
    float levelerMinGainDb = -15.0f;       // the AGC's threshold
    float levelerAttackMs = 10000.0f;
    float levelerReleaseMs = 200000.0f;
    float levelerHysteresisDb = 2.0f;
    float levelerGateDb = -42.0f;

    // Cue-pad gain and loudness stage (not read by the engine).
    bool gainStageEnabled = true;
    float targetLufs = -12.0f;
    float maxBoostDb = 9.0f;
    float maxCutDb = -18.0f;
};

// The record of a processing preset: 0 Off, 1 Clean, 2 DJ, 3 Party, 4 Radio,
// 5 Office. Any other number gives the common defaults above.
ProcessingConfig makeProcessingPresetConfig (int preset);

// Message thread: writes the output gain target, the compressor and the
// leveler parameters into the engine's cart mixer; they act from the next
// block. The processors' running state is not touched.
void applyProcessingConfig (AudioEngine& engine, const ProcessingConfig& config);

} // namespace tarvelo
