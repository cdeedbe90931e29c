/*
 * Decodes a region of a media file into interleaved frames at the host's rate and channel count. A
 * session picks its path when built: two different whole-number rates go through a converter whose
 * output queues in `converted`, while other cases, equal rates included, are interpolated from the
 * carry buffer. Both paths advance `done` and cut `length` when the file runs out, so the
 * following read returns 0. If no converter can be created, that read falls back to interpolation.
 */
#include "planner/host/FileDecoderService.h"

#include "platform/FfmpegResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace tarvelo::host
{

std::unique_ptr<IRegionDecode> FileDecoderService::openRegion (std::uint64_t mediaId, std::int64_t startFrame,
                                                               std::int64_t frameCount)
{
    auto reader = readers.createReader (mediaId);
    // Copied once, so that the value checked below is the value the session keeps.
    const double hostRate = rate;
    // A reader without channels would write frames the carry buffer has no
    // room for: it never reaches a session.
    if (reader == nullptr || ! (reader->sampleRate() > 0.0) || ! (hostRate > 0.0) || reader->numChannels() <= 0)
        return {};
    return std::make_unique<Session> (std::move (reader), hostRate, outputChannels, startFrame, frameCount);
}

std::unique_ptr<IRegionDecode> FileDecoderService::openSpan (std::uint64_t mediaId, const LoopRegion& region)
{
    // With start 1000, length 5000 and head end 3000, the span is 3000 frames from frame 3000. A
    // head that covers the whole region leaves 0 frames, and the first read returns 0.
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
    // Source frames for one reserved chunk, with a margin for rounding and the interpolation
    // neighbour: 96000 to 48000 gives 2 x 8192 + 4 = 16388. Longer reads still work, but the carry
    // buffer then reallocates.
    const auto frames = (std::size_t) (std::trunc (ratio * (double) reservedChunkFrames)) + 4;
    carry.reserve (frames * (std::size_t) sourceChannels);

    // Whole rates go through the windowed-sinc converter; anything else
    // keeps the interpolation.
    const double sourceRate = reader->sampleRate();
    // Equal rates leave `sincCycleOutput` at 0, so `resamples()` is false and interpolation at
    // ratio 1 passes the frames through. The channel limit matches the fixed pointer arrays in
    // `feedConverter`.
    if (sourceRate != hostRate && sourceRate == std::floor (sourceRate) && hostRate == std::floor (hostRate)
        && sourceRate < 1.0e7 && hostRate < 1.0e7 && sourceChannels <= maxSincChannels)
    {
        const auto src = (std::int64_t) sourceRate;
        const auto dst = (std::int64_t) hostRate;
        // The smallest whole cycle of the two rates: 44100 to 48000 has a divisor of 300, so 160
        // output frames span exactly 147 source frames.
        const auto g = std::gcd (src, dst);
        sincCycleOutput = dst / g;
        sincCycleSource = src / g;
    }
}

FileDecoderService::Session::~Session() = default;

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
    // `p` counts host-rate frames from the start of the file, not of the region; both paths derive
    // their source position from it.
    const auto p = start + done;
    if (resamples())
        return readResampled (destination, p, n);
    return readInterpolated (destination, p, n);
}

//==============================================================================
std::int64_t FileDecoderService::Session::convertedFrames() const noexcept
{
    const auto c = (std::size_t) sourceChannels;
    return (std::int64_t) (converted.size() / c - convertedStart);
}

// A new converter has no filter history, so the queue, the source position and the end flags are
// reset with it. When creation fails, the method returns before touching them.
bool FileDecoderService::Session::restartConverterAt (std::int64_t p)
{
    converter = platform::FfmpegResampler::create (sourceChannels, (int) reader->sampleRate(), (int) hostRate);
    if (converter == nullptr)
        return false;
    // The start: a whole cycle at least the preroll before `p`.
    const auto wanted = std::max<std::int64_t> (0, p - sincPrerollFrames);
    // With a 160:147 cycle and `p` = 1000, `wanted` is 744, which gives 4 cycles: feeding starts
    // at source frame 588, which is output frame 640, and 360 outputs are dropped. Near the start
    // of the file the preroll is shorter, down to none at frame 0.
    const auto cycles = wanted / sincCycleOutput;
    const auto firstOutput = cycles * sincCycleOutput;
    nextSource = cycles * sincCycleSource;
    skipOutput = p - firstOutput;
    nextOutput = p;
    sourceEnded = false;
    tailFlushed = false;
    converted.clear();
    convertedStart = 0;
    const auto c = (std::size_t) sourceChannels;
    sourceChunk.resize ((std::size_t) sincChunkFrames * c);
    planarIn.resize ((std::size_t) sincChunkFrames * c);
    // Room for the output of one full source chunk; `feedConverter` works out its capacity per
    // channel from this size.
    planarOut.resize ((std::size_t) std::max (1, converter->maxOutputFor ((int) sincChunkFrames)) * c);
    return true;
}

// Each call does one file read or the final flush, never both. Samples go from the reader's
// interleaved layout to one plane per channel for the converter, then back to interleaved in
// `converted`. A successful call may add no frames, so the caller has to loop.
bool FileDecoderService::Session::feedConverter()
{
    const auto c = (std::size_t) sourceChannels;
    const auto outCapacity = (int) (planarOut.size() / c);
    float* out[maxSincChannels] = {};
    for (std::size_t ch = 0; ch < c; ++ch)
        out[ch] = planarOut.data() + ch * (std::size_t) outCapacity;

    int made = 0;
    if (! sourceEnded)
    {
        const auto got = reader->read (sourceChunk.data(), nextSource, sincChunkFrames);
        if (got < 0)
            return false;
        const auto frames = (int) std::min<std::int64_t> (got, sincChunkFrames);
        // A read of less than a full chunk is taken as the end of the file. If the file ends
        // exactly on a chunk boundary, one more call reads 0 frames before the flush.
        if (frames < sincChunkFrames)
            sourceEnded = true;
        nextSource += frames;
        if (frames > 0)
        {
            const float* in[maxSincChannels] = {};
            for (std::size_t ch = 0; ch < c; ++ch)
            {
                auto* plane = planarIn.data() + ch * (std::size_t) sincChunkFrames;
                for (int f = 0; f < frames; ++f)
                    plane[f] = sourceChunk[(std::size_t) f * c + ch];
                in[ch] = plane;
            }
            made = converter->process (in, frames, out, outCapacity);
        }
    }
    else
    {
        made = converter->flush (out, outCapacity);
        tailFlushed = true;
    }
    if (made < 0)
        return false;

    // Append what the preroll does not drop, interleaved.
    const auto dropped = (int) std::min<std::int64_t> (skipOutput, made);
    // The preroll can outlast one batch: with 360 to skip and 300 made, nothing is kept and 60
    // remain for the next call.
    skipOutput -= dropped;
    // Frames already handed out are erased only once they fill at least half of the buffer.
    // Erasing on every call would move the same waiting samples again and again.
    if (convertedStart > 0 && convertedStart * c >= converted.size() / 2)
    {
        converted.erase (converted.begin(), converted.begin() + (std::ptrdiff_t) (convertedStart * c));
        convertedStart = 0;
    }
    const auto before = converted.size();
    converted.resize (before + (std::size_t) (made - dropped) * c);
    for (int f = dropped; f < made; ++f)
        for (std::size_t ch = 0; ch < c; ++ch)
            converted[before + (std::size_t) (f - dropped) * c + ch] = out[ch][f];
    return true;
}

std::int64_t FileDecoderService::Session::readResampled (float* destination, std::int64_t p, std::int64_t n)
{
    // Consecutive reads find `nextOutput` equal to `p` and keep the filter's history. The first
    // read, and one after a failure, must restart.
    if ((converter == nullptr || nextOutput != p) && ! restartConverterAt (p))
        return readInterpolated (destination, p, n);

    while (convertedFrames() < n && ! tailFlushed)
        if (! feedConverter())
        {
            // `done` has not moved, so a later read asks for the same frame, and the missing
            // converter forces a fresh start there.
            converter.reset();
            nextOutput = -1;
            return -1;
        }

    const auto c = (std::int64_t) sourceChannels;
    const auto have = convertedFrames();
    const auto outChannels = (std::int64_t) channels;
    const float* first = converted.data() + convertedStart * (std::size_t) c;
    for (std::int64_t i = 0; i < n; ++i)
    {
        // Past what the file holds, the last frame is held (nothing at all
        // gives silence), and the region ends after this read.
        const float* frame = have > 0 ? first + std::min (i, have - 1) * c : nullptr;
        float* out = destination + i * outChannels;
        for (std::int64_t j = 0; j < outChannels; ++j)
        {
            // Stereo into six channels reads sources 0, 1, 1, 1, 1, 1; six into stereo reads 0 and
            // 1.
            const auto source = (c == outChannels) ? j : (c == 1 ? 0 : (j < c ? j : c - 1));
            out[j] = frame != nullptr ? frame[source] : 0.0f;
        }
    }
    // Only real frames leave the queue, while the two positions below advance by all `n`, held
    // frames included.
    convertedStart += (std::size_t) std::min (n, have);
    nextOutput += n;
    done += n;
    if (have < n)
    {
        shortRead = true;
        // With length 10000 and 4096 frames done, a read of 4096 that finds only 1000 still
        // returns 4096, and the length becomes 8192.
        if (done < length)
            length = done;
    }
    return n;
}

std::int64_t FileDecoderService::Session::readInterpolated (float* destination, std::int64_t p, std::int64_t n)
{
    const auto c = (std::int64_t) sourceChannels;

    // The source frames this chunk spans, and one more to interpolate the
    // last output frame towards.
    const auto first = (std::int64_t) std::trunc ((double) p * ratio);
    // At 44100 to 48000 the ratio is 0.91875: for `p` = 100 and `n` = 100, `first` is 91, `last`
    // is 184 and 94 source frames are needed.
    const auto last = (std::int64_t) std::trunc (std::ceil ((double) (p + n) * ratio));
    const auto need = std::max<std::int64_t> (0, last - first + 1);

    // Consecutive chunks overlap by about one source frame: keep it.
    std::int64_t k = 0;
    // Continuing that example, the next read starts at source frame 183, so frames 183 and 184 are
    // kept and moved to the front. A position outside the carry keeps nothing.
    if (carryStart >= 0 && carryStart <= first && first < carryStart + carryCount)
    {
        k = std::min (need, carryStart + carryCount - first);
        if (first > carryStart)
            std::memmove (carry.data(), carry.data() + (first - carryStart) * c, (std::size_t) (k * c) * sizeof (float));
    }
    // The resize has to follow the move, since shrinking first could cut off the frames being
    // kept.
    carry.resize ((std::size_t) (need * c));
    std::fill (carry.begin() + k * c, carry.end(), 0.0f);

    std::int64_t got = 0;
    if (need - k >= 1)
    {
        got = reader->read (carry.data() + k * c, first + k, need - k);
        if (got < 0)
        {
            // The buffer has already been shifted and partly cleared, so it is marked empty and
            // the next read loads everything again.
            carryStart = -1;
            carryCount = 0;
            return -1;
        }
        got = std::min (got, need - k);
    }
    carryStart = first;
    carryCount = k + got;
    // The extra neighbour counts as well: at equal rates, a read ending on the file's last frame
    // needs `n` + 1 frames and gets `n`, so it marks the end although every output is real.
    shortRead = shortRead || carryCount < need;

    // Hold the last sample over what the file did not deliver.
    if (carryCount > 0 && carryCount < need)
        for (auto f = carryCount; f < need; ++f)
            std::memcpy (carry.data() + f * c, carry.data() + (carryCount - 1) * c, (std::size_t) c * sizeof (float));

    const auto outChannels = (std::int64_t) channels;
    for (std::int64_t i = 0; i < n; ++i)
    {
        // Position within the carry. In the example above, `i` = 1 gives 92.79375 - 91 = 1.79375,
        // so the output lies about 0.794 of the way from carry frame 1 to frame 2.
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
