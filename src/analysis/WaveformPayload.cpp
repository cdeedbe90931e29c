/*
 * Packs waveform bins into bytes, unpacks them again, and builds the text that ties a payload to
 * its source file. Encoder and decoder share the bin size function and must visit the values in
 * the same order, so a change to one needs the same change in the other. Bytes are split and
 * joined by shifts, which keeps the layout independent of the machine's byte order.
 */
#include "analysis/WaveformPayload.h"

#include <cmath>

namespace tarvelo
{

namespace
{
std::int16_t quantiseWaveformValue (float value)
{
    // clamp would let NaN through, and converting that to an integer is undefined. Infinities
    // become 0 too, not full scale.
    if (! std::isfinite (value))
        return 0;
    // The ends map to -32767 and 32767, so -32768 is never written; 0.5 gives 16383.5, which
    // rounds to 16384.
    const double clamped = std::clamp ((double) value, -1.0, 1.0);
    // The default rounding mode rounds halves to even.
    return (std::int16_t) std::nearbyint (clamped * 32767.0);
}

void putValue (std::uint8_t*& out, float value)
{
    const auto v = (std::uint16_t) quantiseWaveformValue (value);
    *out++ = (std::uint8_t) (v & 0xff);
    *out++ = (std::uint8_t) (v >> 8);
}

float takeValue (const std::uint8_t*& in)
{
    // The value -1 is stored as the bytes 01 80; they join to 0x8001, which reads as -32767 and
    // divides back to -1.
    const auto v = (std::int16_t) (std::uint16_t) (in[0] | (in[1] << 8));
    in += 2;
    return (float) v / 32767.0f;
}
} // namespace

int waveformPayloadBytesPerBin (int resolution) noexcept
{
    return resolution == (int) WaveformResolution::seeker ? seekerBytesPerBin : waveformBytesPerBin;
}

juce::MemoryBlock encodeWaveformPayload (int resolution, const std::vector<WaveformBin>& bins)
{
    const bool seeker = resolution == (int) WaveformResolution::seeker;
    // The block can start uninitialised because the loop writes each bin's full 4 or 14 bytes.
    juce::MemoryBlock bytes (bins.size() * (std::size_t) waveformPayloadBytesPerBin (resolution), false);
    auto* out = static_cast<std::uint8_t*> (bytes.getData());
    for (const auto& bin : bins)
    {
        putValue (out, bin.min);
        putValue (out, bin.max);
        if (seeker)
            continue;
        for (const float v : { bin.rms, bin.low, bin.lowMid, bin.highMid, bin.high })
            putValue (out, v);
    }
    return bytes;
}

bool decodeWaveformPayload (int resolution, const juce::MemoryBlock& bytes, std::vector<WaveformBin>& bins)
{
    bins.clear();
    const bool seeker = resolution == (int) WaveformResolution::seeker;
    const auto perBin = (std::size_t) waveformPayloadBytesPerBin (resolution);
    // The size alone does not identify the resolution: 28 bytes pass as seven seeker bins or two
    // of the larger ones, so the caller must pass the resolution used for encoding.
    if (bytes.isEmpty() || bytes.getSize() % perBin != 0)
        return false;
    bins.resize (bytes.getSize() / perBin);
    const auto* in = static_cast<const std::uint8_t*> (bytes.getData());
    for (auto& bin : bins)
    {
        bin.min = takeValue (in);
        bin.max = takeValue (in);
        if (seeker)
            continue;
        bin.rms = takeValue (in);
        bin.low = takeValue (in);
        bin.lowMid = takeValue (in);
        bin.highMid = takeValue (in);
        bin.high = takeValue (in);
    }
    return true;
}

juce::String makeWaveformFingerprint (const juce::File& file, std::int64_t durationMs)
{
    return "size:" + juce::String (file.getSize()) + "|mtime:"
           + juce::String (file.getLastModificationTime().toMilliseconds()) + "|dur:" + juce::String (durationMs);
}

} // namespace tarvelo
