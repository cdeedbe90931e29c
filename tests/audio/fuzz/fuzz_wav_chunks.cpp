// Fuzzes the WAV/RF64 chunk check and exact frame count with arbitrary file
// contents; the first input byte picks the reader's shape.
#include "FuzzInputFile.h"

#include "audio/decode/WavChunkChecks.h"
#include "../ShapeOnlyReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static constexpr int bits[] = { 8, 16, 24, 32 };
    const tarvelo::test::ShapeOnlyReader reader (1 + (data[0] & 7), bits[(data[0] >> 3) & 3]);
    const auto file = tarvelo::fuzz::writeFuzzInput (data + 1, size - 1, ".wav");

    tarvelo::validateWavChunks (file);
    std::int64_t frames = -1;
    const bool exact = tarvelo::exactWavFramesFromChunks (file, reader, frames);
    if (exact ? frames <= 0 : frames != 0)
        std::abort();
    return 0;
}
