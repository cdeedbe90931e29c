/*
 * Turns audio files into sample buffers at the device rate, either the whole file or just a head
 * from the trim start. Both decoders open the source, fold its channels to stereo block by block,
 * resample when the rates differ and then fill in the lengths; failure comes back as null. The
 * cached path looks for a complete stored entry first and falls back to a full decode, without
 * storing the result itself. A head can also be cut from a full buffer already in memory, with no
 * file access.
 */
#include "audio/SampleDecoding.h"

#include "audio/ExactAudioLength.h"
#include "audio/LargeAudioBlocks.h"
#include "audio/MediaCacheFiles.h"
#include "audio/SampleCache.h"

#include <cmath>
#include <limits>

namespace tarvelo
{

namespace
{
// Also sets how often a stop request is noticed, as the predicate is asked once per block.
constexpr int readBlockFrames = 65536;
constexpr int resampleBlockFrames = 65536;
// Silence after the read frames, so the interpolator never reads past them.
constexpr int foldPadFrames = 16;
// Audio buffers count their frames in int, so longer material cannot be held in one.
constexpr std::int64_t maxFrames = std::numeric_limits<int>::max();

// An empty predicate means the work is not to be stopped.
bool stopRequested (const DecodeStopPredicate& shouldStop)
{
    return shouldStop && shouldStop();
}

// Rates less than 1 Hz apart count as equal, so 44100 and 44100.5 are not resampled.
bool ratesDiffer (double sourceRate, double deviceRate) noexcept
{
    return std::abs (sourceRate - deviceRate) >= 1.0;
}

// An open source file: its reader, channel count, exact length and rate.
struct Source
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    int channels = 1;
    std::int64_t frames = 0;
    double rate = 0.0;
};

// A null reader is the sign of failure; the other fields then keep their defaults.
Source openSource (juce::AudioFormatManager& formats, const juce::File& file, double deviceRate)
{
    Source s;
    s.reader.reset (formats.createReaderFor (file));
    if (s.reader == nullptr)
        return s;
    s.channels = std::max (1, (int) s.reader->numChannels);
    s.frames = exactLengthInSamples (file, *s.reader);
    // A reader that reports no rate is taken to run at the device rate, which means no resampling.
    s.rate = s.reader->sampleRate > 0.0 ? s.reader->sampleRate : deviceRate;
    return s;
}

// Reads `count` frames from `start` block by block and folds them into a
// cleared stereo buffer of count + foldPadFrames frames.
bool readFolded (const Source& source, std::int64_t start, int count, juce::AudioBuffer<float>& fold,
                 const DecodeStopPredicate& shouldStop)
{
    fold.setSize (2, count + foldPadFrames);
    adviseLargeAudioBuffer (fold);
    // Needed for the padding, which no read below fills; sizing alone does not zero the samples.
    fold.clear();
    juce::AudioBuffer<float> block (source.channels, std::min (count, readBlockFrames));
    for (int done = 0; done < count;)
    {
        // On a stop or a failed read the fold is left partly filled, so callers must discard it on
        // false.
        if (stopRequested (shouldStop))
            return false;
        const int n = std::min (readBlockFrames, count - done);
        block.clear();
        if (! source.reader->read (&block, 0, n, start + done, true, true))
            return false;
        foldToStereo (block, n, fold, done);
        done += n;
    }
    return true;
}

// Each channel through its own fresh 5-point Lagrange interpolator, block by
// block (the interpolator carries its state across blocks).
bool resampleInto (const juce::AudioBuffer<float>& fold, double speedRatio, juce::AudioBuffer<float>& out,
                   const DecodeStopPredicate& shouldStop)
{
    const int total = out.getNumSamples();
    for (int c = 0; c < 2; ++c)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        const float* in = fold.getReadPointer (c);
        // Counts the padding too, and shrinks with each block so the interpolator knows where the
        // input ends.
        int available = fold.getNumSamples();
        float* dest = out.getWritePointer (c);
        for (int done = 0; done < total;)
        {
            if (stopRequested (shouldStop))
                return false;
            const int n = std::min (resampleBlockFrames, total - done);
            // The input consumed varies from block to block because the interpolator carries a
            // fractional position. The pointer must advance by this return value, not by a product
            // of block size and ratio.
            const int used = interpolator.process (speedRatio, in, dest + done, n, available, 0);
            in += used;
            available -= used;
            done += n;
        }
    }
    return true;
}

void logHotStart (const juce::String& line)
{
    juce::Logger::writeToLog ("[hotstart] " + line);
}

void logTooLong (const juce::File& file, std::int64_t frames)
{
    juce::Logger::writeToLog ("[decode] refused reason=too-long frames=" + juce::String (frames)
                              + " limit=" + juce::String (maxFrames) + " path=" + file.getFullPathName());
}
} // namespace

// Mono goes to both sides at full level. Channels past the second are added at half gain, even
// indexes left and odd ones right: of 6 channels, 2 and 4 join the left, 3 and 5 the right. The
// result is not scaled down, so it can exceed full scale. The destination must already have room
// for the frames from destFrame on.
void foldToStereo (const juce::AudioBuffer<float>& source, int frames, juce::AudioBuffer<float>& stereo, int destFrame)
{
    const int channels = source.getNumChannels();
    if (channels < 1 || frames < 1)
        return;
    if (channels == 1)
    {
        stereo.copyFrom (0, destFrame, source, 0, 0, frames);
        stereo.copyFrom (1, destFrame, source, 0, 0, frames);
        return;
    }
    stereo.copyFrom (0, destFrame, source, 0, 0, frames);
    stereo.copyFrom (1, destFrame, source, 1, 0, frames);
    for (int i = 2; i < channels; ++i)
        stereo.addFrom (i % 2, destFrame, source, i, 0, frames, 0.5f);
}

// Rounds down: 44100 frames from 44.1 kHz to 48 kHz give 48000. The result is at least 1, and a
// value too large for 64 bits is capped before the cast, which would otherwise be undefined.
std::int64_t resampledFrameCount (std::int64_t frames, double sourceRate, double deviceRate)
{
    // n × R / r rather than n / (r / R): the quotient of the ratio can fall a
    // hair below a whole number (48000 frames at 48 kHz → 44099.999…).
    const double exact = std::floor ((double) frames * deviceRate / sourceRate);
    return std::max<std::int64_t> (1, exact >= (double) std::numeric_limits<std::int64_t>::max()
                                          ? std::numeric_limits<std::int64_t>::max()
                                          : (std::int64_t) exact);
}

std::unique_ptr<SampleBuffer> decodeFullSampleBuffer (juce::AudioFormatManager& formats, const juce::File& file,
                                                      double deviceRate, const DecodeStopPredicate& shouldStop)
{
    // Written as a negated comparison so that a NaN rate is refused as well.
    if (! file.existsAsFile() || ! (deviceRate > 0.0))
        return nullptr;
    const auto source = openSource (formats, file, deviceRate);
    if (source.reader == nullptr || source.frames <= 0)
        return nullptr;
    // Leaves room for the padding, so that count + foldPadFrames still fits in an int.
    if (source.frames > maxFrames - foldPadFrames)
    {
        logTooLong (file, source.frames);
        return nullptr;
    }

    const int n = (int) source.frames;
    const bool resample = ratesDiffer (source.rate, deviceRate);
    const std::int64_t outFrames = resample ? resampledFrameCount (n, source.rate, deviceRate) : n;
    // Upsampling can exceed the limit even when the source fits; this is checked before any audio
    // is read.
    if (outFrames > maxFrames)
    {
        logTooLong (file, outFrames);
        return nullptr;
    }

    juce::AudioBuffer<float> fold;
    // Covers both a read error and a stop request, which the caller cannot tell apart.
    if (! readFolded (source, 0, n, fold, shouldStop))
        return nullptr;

    auto buffer = std::make_unique<SampleBuffer>();
    buffer->sourcePath = file.getFullPathName();
    buffer->sampleRate = deviceRate;
    if (! resample)
    {
        buffer->audio = std::move (fold);
        // Cuts off the padding while keeping the samples and the allocation, so nothing is copied.
        buffer->audio.setSize (2, n, true, false, true);
    }
    else
    {
        buffer->audio.setSize (2, (int) outFrames);
        adviseLargeAudioBuffer (buffer->audio);
        buffer->audio.clear();
        // Input frames per output frame: 96 kHz to 48 kHz gives 2.
        if (! resampleInto (fold, source.rate / deviceRate, buffer->audio, shouldStop))
            return nullptr;
    }
    buffer->lengthSeconds = buffer->audio.getNumSamples() / deviceRate;
    // Taken from the source frames, since rounding in the resampler can make the decoded length
    // slightly shorter.
    buffer->sourceLengthSeconds = (double) n / source.rate;

    // Last chance to stop before the passes over the whole buffer below.
    if (stopRequested (shouldStop))
        return nullptr;
    buffer->computeOverviewPeaks();
    // The buffer is stereo by now, so the original channel count has to be handed over.
    buffer->analyseLevels (source.channels);
    return buffer;
}

// Decodes at most maxHeadFrames device-rate frames from the trim start. Null has several causes;
// the optional flag singles out the file that was too short to need a head.
std::unique_ptr<SampleBuffer> decodeHeadSampleBuffer (juce::AudioFormatManager& formats, const juce::File& file,
                                                      double deviceRate, std::int32_t maxHeadFrames,
                                                      std::int32_t trimStartMs, std::int32_t trimEndMs,
                                                      double thresholdSeconds, bool* skippedBelowThreshold)
{
    // Cleared first, so an early return for another reason does not leave an old true behind.
    if (skippedBelowThreshold != nullptr)
        *skippedBelowThreshold = false;
    if (! file.existsAsFile() || maxHeadFrames < 1 || deviceRate <= 0.0)
        return nullptr;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto name = file.getFileName();
    logHotStart ("head decode start path=" + name + " maxHeadFrames=" + juce::String (maxHeadFrames));

    const auto source = openSource (formats, file, deviceRate);
    if (source.reader == nullptr)
    {
        logHotStart ("head decode failed reason=no-reader path=" + name);
        return nullptr;
    }
    const std::int64_t n = source.frames;
    const double r = source.rate;
    if (n <= 0)
    {
        logHotStart ("head decode failed reason=zero-length path=" + name);
        return nullptr;
    }
    // Compares the whole file's length, before trimming. A threshold of 0 or less switches the
    // test off.
    if (thresholdSeconds > 0.0 && (double) n / r < thresholdSeconds)
    {
        logHotStart ("head decode skipped reason=below-threshold path=" + name
                     + " seconds=" + juce::String ((double) n / r, 1)
                     + " thresholdSeconds=" + juce::String (thresholdSeconds, 1));
        if (skippedBelowThreshold != nullptr)
            *skippedBelowThreshold = true;
        return nullptr;
    }

    // Worked out in source frames: 500 ms at 44.1 kHz is 22050. A start past the end is pulled
    // back to the last frame.
    const std::int64_t start = trimStartMs <= 0 ? 0 : std::clamp<std::int64_t> (std::llround (trimStartMs / 1000.0 * r), 0, n - 1);
    std::int64_t available = n - start;
    if (trimEndMs >= 0)
    {
        // An end before the start is raised to the start, which leaves 0 frames and is refused
        // below. A negative trim end never gets here and means the end of the file.
        const auto end = std::clamp<std::int64_t> (std::llround (trimEndMs / 1000.0 * r), start, n);
        available = std::min (available, end - start);
    }
    if (available <= 0)
    {
        logHotStart ("head decode failed reason=trim-empty path=" + name);
        return nullptr;
    }

    const double ratio = r / deviceRate;
    // Source frames needed, plus one spare: 24000 head frames from 96 kHz to 48 kHz ask for 48001.
    const auto wanted = std::ceil ((double) maxHeadFrames * ratio) + 1.0;
    // Clamped while still a double, so a huge request cannot overflow the int.
    const int toRead = (int) std::clamp<double> (wanted, 1.0, (double) std::min<std::int64_t> (available, maxFrames - foldPadFrames));

    juce::AudioBuffer<float> fold;
    // The empty predicate means a head decode runs through without asking for a stop.
    if (! readFolded (source, start, toRead, fold, {}))
    {
        logHotStart ("head decode failed reason=read-error path=" + name);
        return nullptr;
    }

    auto buffer = std::make_unique<SampleBuffer>();
    buffer->sourcePath = file.getFullPathName();
    buffer->sampleRate = deviceRate;
    buffer->isHead = true;
    if (! ratesDiffer (r, deviceRate))
    {
        // Drops the spare frame and the padding, neither of which belongs to the head.
        const int frames = std::min (maxHeadFrames, toRead);
        buffer->audio.setSize (2, frames);
        for (int c = 0; c < 2; ++c)
            buffer->audio.copyFrom (c, 0, fold, c, 0, frames);
    }
    else
    {
        const auto frames = (int) std::min<std::int64_t> (maxHeadFrames, resampledFrameCount (toRead, r, deviceRate));
        buffer->audio.setSize (2, frames);
        buffer->audio.clear();
        resampleInto (fold, ratio, buffer->audio, {});
    }

    const int h = buffer->audio.getNumSamples();
    buffer->headFrames = h;
    buffer->lengthSeconds = h / deviceRate;
    buffer->sourceLengthSeconds = (double) n / r;
    // The start converted to device-rate frames: source frame 22050 at 44.1 kHz becomes 24000 at
    // 48 kHz. The mixer voice uses it to line the head up with the full buffer.
    buffer->headStartFrame = std::llround ((double) start / r * deviceRate);
    logHotStart ("head decode ok path=" + name + " frames=" + juce::String (h)
                 + " ms=" + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1));
    return buffer;
}

std::unique_ptr<SampleBuffer> loadCachedOrDecodeFull (const SampleCache& cache, const juce::File& file,
                                                      double deviceRate, juce::AudioFormatManager& formats,
                                                      const DecodeStopPredicate& shouldStop)
{
    if (! file.existsAsFile())
        return nullptr;
    const auto root = cache.getCacheDirectory();
    // With no cache directory there is nothing to look up, so the key is not computed.
    if (root == juce::File())
        return decodeFullSampleBuffer (formats, file, deviceRate, shouldStop);

    const auto key = computeMediaCacheKey (file);
    if (stopRequested (shouldStop))
        return nullptr;
    // Without a key the file cannot be matched to an entry, and the decoded buffer carries none
    // either.
    if (key.isEmpty())
        return decodeFullSampleBuffer (formats, file, deviceRate, shouldStop);

    const auto pcmFile = mediaCacheAudioFile (root, key);
    const auto waveformFile = mediaCacheWaveformFile (root, key);
    const auto metaFile = mediaCacheMetaFile (root, key);
    // An entry counts only when all three of its files are there.
    if (pcmFile.existsAsFile() && waveformFile.existsAsFile() && metaFile.existsAsFile())
    {
        auto cached = std::make_unique<SampleBuffer>();
        bool rejected = false, damagedMeta = false, damagedPcm = false, damagedWaveform = false;
        // The readers fill the same buffer in turn, and the first failure skips the rest. A
        // half-filled buffer is then dropped when this block ends.
        if (readMediaCacheMeta (metaFile, *cached, deviceRate, &rejected, &damagedMeta)
            && readMediaCachePcm (pcmFile, *cached, deviceRate, &damagedPcm)
            && readMediaCacheWaveform (waveformFile, cached->overviewMin, cached->overviewMax, &damagedWaveform))
        {
            cached->sourcePath = file.getFullPathName();
            cached->cacheKey = key;
            return cached;
        }
        // Removing the meta file alone is enough to stop this entry from matching, as the test
        // above needs all three.
        if (rejected)
            metaFile.deleteFile();
        // A damaged entry can never hit: remove all of it, so the next store
        // writes the whole entry again.
        if (damagedMeta || damagedPcm || damagedWaveform)
            for (const auto& f : { pcmFile, waveformFile, metaFile })
                f.deleteFile();
    }

    auto decoded = decodeFullSampleBuffer (formats, file, deviceRate, shouldStop);
    // Carries the key along, so the buffer can be tied to its cache entry without computing it
    // again.
    if (decoded != nullptr)
        decoded->cacheKey = key;
    return decoded;
}

// Finds the part of a buffer that a head should cover. At 48 kHz with 96000 frames, a 500 ms trim
// start, no trim end and a limit of 48000, the start is 24000 and the length min (72000, 48000,
// 72000) = 48000.
HeadWindow computeHeadWindow (double sampleRate, std::int32_t totalFrames, std::int32_t trimStartMs,
                              std::int32_t trimEndMs, std::int32_t maxFrames)
{
    const double rate = sampleRate <= 0.0 ? 48000.0 : sampleRate;
    const std::int64_t start = trimStartMs <= 0 ? 0 : std::llround (trimStartMs / 1000.0 * rate);
    const std::int64_t end = trimEndMs < 0 ? totalFrames : std::llround (trimEndMs / 1000.0 * rate);
    // A start at or past the end gives no window, whereas decodeHeadSampleBuffer pulls it back to
    // the last frame.
    if (start >= 0 && start < totalFrames)
    {
        // An end past the buffer is caught by the third term; an end before the start makes the
        // first negative, and the window is refused.
        const auto frames = std::min ({ end - start, (std::int64_t) maxFrames, (std::int64_t) totalFrames - start });
        if (frames > 0)
            return { true, start, (std::int32_t) frames };
    }
    return {};
}

std::unique_ptr<SampleBuffer> synthesizeHeadFromFull (const SampleBuffer& full, std::int32_t trimStartMs,
                                                      std::int32_t trimEndMs, std::int32_t maxHeadFrames)
{
    const int fullChannels = full.audio.getNumChannels();
    const auto window = computeHeadWindow (full.sampleRate, full.audio.getNumSamples(), trimStartMs, trimEndMs, maxHeadFrames);
    if (! window.ok || fullChannels < 1)
        return nullptr;

    auto headBuffer = std::make_unique<SampleBuffer>();
    // A mono buffer yields a mono head; anything wider is cut to its first two channels.
    const int channels = fullChannels < 2 ? 1 : 2;
    headBuffer->audio.setSize (channels, window.frames);
    // A buffer flagged as cleared is all silence, so clearing the head replaces the copy. One of
    // the two must happen, as a newly sized buffer is not zeroed.
    if (full.audio.hasBeenCleared())
        headBuffer->audio.clear();
    else
        for (int c = 0; c < channels; ++c)
            headBuffer->audio.copyFrom (c, 0, full.audio, c, (int) window.startFrame, window.frames);

    headBuffer->isHead = true;
    headBuffer->sampleRate = full.sampleRate;
    headBuffer->sourcePath = full.sourcePath;
    headBuffer->headFrames = window.frames;
    headBuffer->lengthSeconds = window.frames / (full.sampleRate > 0.0 ? full.sampleRate : 48000.0);
    // Describes the whole source, not the head, and falls back to the full buffer's own length if
    // none was recorded.
    headBuffer->sourceLengthSeconds = full.sourceLengthSeconds > 0.0 ? full.sourceLengthSeconds : full.lengthSeconds;
    // Counted in the full buffer's frames, which is what a later hand-over to that buffer needs.
    headBuffer->headStartFrame = window.startFrame;
    return headBuffer;
}

} // namespace tarvelo
