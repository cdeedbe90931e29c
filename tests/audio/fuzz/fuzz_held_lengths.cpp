// Fuzzes the walks that bound a header's length by what the file holds: the
// WAV data chunk, the AIFF SSND chunk and the FLAC frames at the end of the
// file. The first input byte picks the frame size handed to the first two.
#include "FuzzInputFile.h"

#include "audio/decode/HeldAudioLength.h"
#include "audio/decode/WavChunkChecks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int frameBytes = 1 + data[0] % 32;
    std::int64_t frames = -1;
    const auto check = [&] (bool found) {
        if (frames < 0 || (! found && frames != 0))
            std::abort();
    };
    check (tarvelo::wavFramesHeldByFile (tarvelo::fuzz::writeFuzzInput (data + 1, size - 1, ".wav"), frameBytes, frames));
    check (tarvelo::aiffFramesHeldByFile (tarvelo::fuzz::writeFuzzInput (data + 1, size - 1, ".aiff"), frameBytes, frames));
    check (tarvelo::flacFramesHeldByFile (tarvelo::fuzz::writeFuzzInput (data + 1, size - 1, ".flac"), frames));
    return 0;
}
