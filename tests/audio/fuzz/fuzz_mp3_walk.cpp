// Fuzzes the MP3 frame walk with arbitrary file contents.
#include "FuzzInputFile.h"

#include "audio/decode/Mp3LengthProbe.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto file = tarvelo::fuzz::writeFuzzInput (data, size, ".mp3");
    const auto probe = tarvelo::probeMp3ExactLength (file);

    // What the walk reports must hang together.
    const bool empty = probe.frameCount == 0;
    if (empty && (probe.totalSamples != 0 || probe.sampleRate != 0 || probe.exact || probe.tooLarge))
        std::abort();
    if (! empty && (probe.totalSamples != probe.frameCount * 1152 && probe.totalSamples != probe.frameCount * 576))
        std::abort();
    if (! empty && (probe.sampleRate < 8000 || probe.sampleRate > 48000))
        std::abort();
    return 0;
}
