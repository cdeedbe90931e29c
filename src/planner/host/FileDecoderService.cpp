#include "planner/host/FileDecoderService.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvelo::host
{

std::unique_ptr<IRegionDecode> FileDecoderService::openRegion (std::uint64_t mediaId, std::int64_t startFrame,
                                                               std::int64_t frameCount)
{
    auto reader = readers.createReader (mediaId);
    const double hostRate = rate;
    // A reader without channels would write frames the carry buffer has no
    // room for: it never reaches a session.
    if (reader == nullptr || ! (reader->sampleRate() > 0.0) || ! (hostRate > 0.0) || reader->numChannels() <= 0)
        return {};
    return std::make_unique<Session> (std::move (reader), hostRate, outputChannels, startFrame, frameCount);
}

std::unique_ptr<IRegionDecode> FileDecoderService::openSpan (std::uint64_t mediaId, const LoopRegion& region)
{
    return openRegion (mediaId, region.headEndFrame, region.startFrame + region.lengthFrames - region.headEndFrame);
}

//==============================================================================
FileDecoderService::Session::Session (std::unique_ptr<IAudioFileReader> fileReader, double outputRate,
                                      std::int32_t outputChannels, std::int64_t regionStart,
                                      std::int64_t regionLength)
    : reader (std::move (fileReader)),
      hostRate (outputRate),
      channels (outputChannels),
      start (regionStart),
      length (regionLength),
      ratio (reader->sampleRate() / outputRate),
      sourceChannels (reader->numChannels())
{
    const auto frames = (std::size_t) (std::trunc (ratio * (double) reservedChunkFrames)) + 4;
    carry.reserve (frames * (std::size_t) sourceChannels);
}

std::size_t FileDecoderService::Session::carryCapacityFrames() const noexcept
{
    return sourceChannels > 0 ? carry.capacity() / (std::size_t) sourceChannels : 0;
}

std::int64_t FileDecoderService::Session::read (float* destination, std::int64_t maxFrames)
{
    if (done >= length)
        return 0;
    const auto n = std::min (maxFrames, length - done);
    if (n <= 0 || destination == nullptr)
        return 0;
    const auto p = start + done;
    const auto c = (std::int64_t) sourceChannels;

    // The source frames this chunk spans, and one more to interpolate the
    // last output frame towards.
    const auto first = (std::int64_t) std::trunc ((double) p * ratio);
    const auto last = (std::int64_t) std::trunc (std::ceil ((double) (p + n) * ratio));
    const auto need = std::max<std::int64_t> (0, last - first + 1);

    // Consecutive chunks overlap by about one source frame: keep it.
    std::int64_t k = 0;
    if (carryStart >= 0 && carryStart <= first && first < carryStart + carryCount)
    {
        k = std::min (need, carryStart + carryCount - first);
        if (first > carryStart)
            std::memmove (carry.data(), carry.data() + (first - carryStart) * c, (std::size_t) (k * c) * sizeof (float));
    }
    carry.resize ((std::size_t) (need * c));
    std::fill (carry.begin() + k * c, carry.end(), 0.0f);

    std::int64_t got = 0;
    if (need - k >= 1)
    {
        got = reader->read (carry.data() + k * c, first + k, need - k);
        if (got < 0)
        {
            carryStart = -1;
            carryCount = 0;
            return -1;
        }
        got = std::min (got, need - k);
    }
    carryStart = first;
    carryCount = k + got;
    shortRead = shortRead || carryCount < need;

    // Hold the last sample over what the file did not deliver.
    if (carryCount > 0 && carryCount < need)
        for (auto f = carryCount; f < need; ++f)
            std::memcpy (carry.data() + f * c, carry.data() + (carryCount - 1) * c, (std::size_t) c * sizeof (float));

    const auto outChannels = (std::int64_t) channels;
    for (std::int64_t i = 0; i < n; ++i)
    {
        const double u = (double) (p + i) * ratio - (double) first;
        const auto v = (std::int64_t) std::trunc (u);
        const auto w = std::min (v + 1, need - 1);
        const auto t = (float) (u - (double) v);
        const float* a = carry.data() + std::max<std::int64_t> (v, 0) * c;
        const float* b = carry.data() + std::max<std::int64_t> (w, 0) * c;
        float* out = destination + i * outChannels;
        for (std::int64_t j = 0; j < outChannels; ++j)
        {
            const auto source = (c == outChannels) ? j : (c == 1 ? 0 : (j < c ? j : c - 1));
            out[j] = a[source] + (b[source] - a[source]) * t;
        }
    }

    done += n;
    if (shortRead && done < length)
        length = done;
    return n;
}

} // namespace tarvelo::host
