/*
 * Maps a preset number to a finished parameter record, and passes such a record on to the engine's
 * cart mixer. Building starts from the record's defaults and overwrites what the preset changes,
 * so a field left alone keeps its header value. Applying is a separate step, so a record can be
 * built and read without an engine.
 */
#include "audio/engine/ProcessingConfig.h"

#include "audio/engine/AudioEngine.h"

#include <bit>
#include <cstdint>

namespace tarvelo
{
namespace
{
// The braced lists in the preset switch fill these fields by position, so reordering them would
// silently swap values such as ratio and knee.
struct Compression
{
    float thresholdDb, ratio, kneeDb, attackMs, releaseMs, makeupDb;
};

void setCompressor (ProcessingConfig& c, const Compression& k)
{
    c.compressorEnabled = true;
    c.compressorThresholdDb = k.thresholdDb;
    c.compressorRatio = k.ratio;
    c.compressorKneeDb = k.kneeDb;
    c.compressorAttackMs = k.attackMs;
    c.compressorReleaseMs = k.releaseMs;
    c.compressorMakeupDb = k.makeupDb;
}
} // namespace

ProcessingConfig makeProcessingPresetConfig (int preset)
{
    ProcessingConfig c;
    // An unknown number leaves here with gainStageEnabled still true, unlike Off, which turns it
    // off below.
    if (preset < 0 || preset > 5)
        return c;

    // Every named preset turns the cue-pad gain stage off; all but Off turn
    // the compressor and the automatic gain on.
    c.gainStageEnabled = false;
    if (preset == 0)
    {
        c.targetLufs = 0.0f;
        return c;
    }
    c.levelerEnabled = true;

    switch (preset)
    {
        case 1:   // Clean
            setCompressor (c, { -12.0f, 2.0f, 2.0f, 5.0f, 1000.0f, 2.52f });
            break;
        case 2:   // DJ
            c.outputGainDb = 3.0f;
            setCompressor (c, { -12.0f, 2.0f, 2.0f, 5.0f, 1000.0f, 4.2f });
            c.levelerTargetDb = -15.0f;
            break;
        case 3:   // Party
            c.outputGainDb = 3.0f;
            setCompressor (c, { -15.0f, 2.6f, 3.0f, 5.0f, 1000.0f, std::bit_cast<float> (std::uint32_t { 0x40D4AD4A }) });
            c.levelerTargetDb = -15.0f;
            break;
        case 4:   // Radio
            c.outputGainDb = 6.0f;
            setCompressor (c, { -9.0f, 9.0f, 3.0f, 1.0f, 100.0f, 3.6f });
            c.levelerTargetDb = -12.0f;
            c.levelerAttackMs = 5000.0f;
            c.levelerReleaseMs = 35000.0f;
            break;
        // Only 5 gets here: the range check and the early return for 0 removed the rest.
        default:  // 5 Office
            c.outputGainDb = 6.0f;
            setCompressor (c, { -6.0f, 6.0f, 18.0f, 1.0f, 300.0f, 3.75f });
            c.levelerTargetDb = -12.0f;
            c.levelerReleaseMs = 120000.0f;
            break;
    }
    return c;
}

void applyProcessingConfig (AudioEngine& engine, const ProcessingConfig& config)
{
    engine.cartMixer.applyProcessingConfig (config);
}

} // namespace tarvelo
