#pragma once

#include "planner/PlannerInterfaces.h"
#include "planner/host/HostInterfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo::host
{

// Opens regions of cue media as decode sessions that hand out interleaved
// float frames at the host rate and with the host's channel count,
// converting the file's own rate by linear interpolation between
// neighbouring source frames and its channel layout by mapping (mono feeds
// every channel, extra channels are dropped, missing ones repeat the last).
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

        std::int64_t regionLength() const noexcept { return length; }
        std::int64_t position() const noexcept { return done; }
        double outputRate() const noexcept { return hostRate; }
        // Source frames the carry buffer holds room for without reallocating.
        std::size_t carryCapacityFrames() const noexcept;

    private:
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
