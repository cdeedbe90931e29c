#pragma once

#include "planner/PlannerInterfaces.h"
#include "planner/host/HostInterfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo::platform
{
class FfmpegResampler;
}

namespace tarvelo::host
{

// Opens regions of cue media as decode sessions that hand out interleaved
// float frames at the host rate and with the host's channel count,
// converting the file's own rate with libswresample's windowed-sinc filter
// (the sample cache's own converter, so a pad sounds the same whichever side
// holds it: no images of the source's top octave) and its channel layout by
// mapping (mono feeds every channel, extra channels are dropped, missing
// ones repeat the last). Rates that are not whole numbers, and files of more
// than 64 channels, fall back to linear interpolation between neighbouring
// source frames.
// Owned by the planner host; used by the decode workers and the stream
// armer. It reads the host rate at every open.
class FileDecoderService final : public IDecoderService
{
public:
    // One region of one file; used by one thread at a time.
    class Session final : public IRegionDecode
    {
    public:
        Session (std::unique_ptr<IAudioFileReader> reader, double hostRate, std::int32_t channels,
                 std::int64_t regionStart, std::int64_t regionLength);

        // Up to `maxFrames` frames; 0 at the end of the region, -1 when the
        // reader fails.
        std::int64_t read (float* destination, std::int64_t maxFrames) override;

        ~Session() override;

        std::int64_t regionLength() const noexcept { return length; }
        std::int64_t position() const noexcept { return done; }
        double outputRate() const noexcept { return hostRate; }
        // Source frames the carry buffer holds room for without reallocating.
        std::size_t carryCapacityFrames() const noexcept;
        // The rates differ and the windowed-sinc converter does the work.
        bool resamples() const noexcept { return sincCycleOutput > 0; }

        // Output frames of preroll before a region's first frame, so that
        // the converter's filter has real audio on both sides of it.
        static constexpr std::int64_t sincPrerollFrames = 256;
        static constexpr std::int64_t sincChunkFrames = 4096;
        static constexpr std::int32_t maxSincChannels = 64;

    private:
        std::int64_t readInterpolated (float* destination, std::int64_t p, std::int64_t n);
        std::int64_t readResampled (float* destination, std::int64_t p, std::int64_t n);
        // Starts the converter afresh so that its next output is host frame `p`.
        bool restartConverterAt (std::int64_t p);
        // Feeds one chunk of source frames (or, at the file's end, the
        // filter's tail); false when the reader failed.
        bool feedConverter();
        std::int64_t convertedFrames() const noexcept;

        std::unique_ptr<IAudioFileReader> reader;
        double hostRate = 0.0;
        std::int32_t channels = 0;
        std::int64_t start = 0;
        std::int64_t length = 0;
        double ratio = 1.0;             // source frames per output frame
        std::int64_t done = 0;          // output frames already returned
        bool shortRead = false;
        std::int32_t sourceChannels = 0;
        std::vector<float> carry;       // interleaved source frames of the last read
        std::int64_t carryStart = -1;
        std::int64_t carryCount = 0;

        // The converter. Output frame k of a converter started at source
        // frame s lies at source time s + k x ratio; it is started only at
        // whole cycles of the rate ratio (sincCycleOutput output frames are
        // sincCycleSource source frames), so its frames fall exactly on the
        // host timeline.
        std::unique_ptr<platform::FfmpegResampler> converter;
        std::int64_t sincCycleOutput = 0;
        std::int64_t sincCycleSource = 0;
        std::int64_t nextOutput = -1;   // host frame of the first converted frame waiting
        std::int64_t nextSource = 0;    // source frame fed next
        std::int64_t skipOutput = 0;    // converted frames still to drop (the preroll)
        bool sourceEnded = false;
        bool tailFlushed = false;
        std::vector<float> sourceChunk; // interleaved, as the reader writes
        std::vector<float> planarIn, planarOut;
        std::vector<float> converted;   // interleaved source channels, from convertedStart on
        std::size_t convertedStart = 0; // frames of `converted` already handed out
    };

    // `hostRate` is the host's own value, read at every open.
    FileDecoderService (IAudioFileReaderFactory& readerFactory, const double& hostRate, std::int32_t channels)
        : readers (readerFactory), rate (hostRate), outputChannels (channels)
    {
    }

    // Null when the file cannot be opened, has no usable rate or no
    // channels, or the host rate is not above 0.
    std::unique_ptr<IRegionDecode> openRegion (std::uint64_t mediaId, std::int64_t startFrame,
                                               std::int64_t frameCount) override;
    // The part of the region after its head.
    std::unique_ptr<IRegionDecode> openSpan (std::uint64_t mediaId, const LoopRegion& region) override;

    // Output frames of one chunk the carry buffer is sized for.
    static constexpr std::int64_t reservedChunkFrames = 8192;

private:
    IAudioFileReaderFactory& readers;
    const double& rate;
    const std::int32_t outputChannels;
};

} // namespace tarvelo::host
