/*
 * Turns an audio file into a stereo float SampleBuffer at the device rate, either whole or as a
 * short head cut from its trimmed start. Both routes open a Source, fold it block by block into a
 * padded stereo buffer, then copy or resample that fold into the result; a full decode also
 * reserves memory beforehand and finishes with overview peaks and level analysis. Failure and
 * stopping both come back as a null buffer. When a failed MP3 read allows it, the two public
 * decode functions run the same steps once more through FFmpeg. The media cache can stand in for a
 * full decode, and a head can also be cut from a full buffer without opening the file.
 */
#include "audio/decode/SampleDecoding.h"

#include "platform/MonotonicClock.h"

#include "audio/decode/DecodeMemoryGate.h"
#include "audio/decode/DecodeSource.h"
#include "audio/LargeAudioBlocks.h"
#include "audio/cache/MediaCacheFiles.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/StereoFold.h"
#include "platform/FfmpegResampler.h"
#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>
#include <new>

namespace tarvelo
{

namespace
{
// Also the distance between two stop checks while clearing and reading: about 1.4 seconds of audio
// at 48 kHz.
constexpr int readBlockFrames = 65536;
constexpr int resampleBlockFrames = 65536;
// Silence after the read frames, so a filter never reads past them.
constexpr int foldPadFrames = 16;
// Source frames a head reads beyond the ones it keeps, where the file has
// them, so the resampling filter's last outputs see real audio (more than
// half the filter at the lower of the two rates).
constexpr int headLookaheadFrames = 256;
// Room a full decode keeps for the decoder, the resampler and the analysis.
constexpr std::uint64_t decodeOverheadBytes = 32ull * 1024 * 1024;

// Rates less than 1 Hz apart count as equal, so 44100.4 against 44100 is copied straight through,
// while 44101 against 44100 is resampled.
bool ratesDiffer (double sourceRate, double deviceRate) noexcept
{
    return std::abs (sourceRate - deviceRate) >= 1.0;
}

bool onMessageThread()
{
    // Looks the manager up without creating one, so merely asking has no side effect. A process
    // without a message manager counts as being off the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// An open source file: its reader, channel count, exact length, rate and fold.
struct Source
{
    // Null marks a source that could not be opened; the other fields then keep their defaults, so
    // callers check this first.
    std::unique_ptr<juce::AudioFormatReader> reader;
    int channels = 1;
    std::int64_t frames = 0;
    double rate = 0.0;
    StereoFold fold;
};

// `knownLengthServes`: an MP3 of a length already known is not walked
// (openDecodeSourceOfKnownLength).
Source openSource (juce::AudioFormatManager& formats, const juce::File& file, double deviceRate, bool mayMeasure,
                   const DecodeStopPredicate& shouldStop, bool afterMp3ReadFailed = false,
                   bool knownLengthServes = false)
{
    Source s;
    // The order of the cases matters: the second attempt of a head decode sets both flags, and the
    // FFmpeg route has to win over the known-length one.
    auto opened = afterMp3ReadFailed ? openMp3ThroughFfmpeg (file, "mp3-read-failed", mayMeasure, shouldStop)
                : knownLengthServes  ? openDecodeSourceOfKnownLength (formats, file, shouldStop)
                                      : openDecodeSource (formats, file, mayMeasure, shouldStop);
    if (opened.reader == nullptr)
        return s;
    s.reader = std::move (opened.reader);
    s.channels = std::max (1, (int) s.reader->numChannels);
    s.frames = opened.frames;
    // A reader that reports no rate is taken to run at the device rate. That keeps the later
    // divisions by the rate valid and makes ratesDiffer choose the plain copy.
    s.rate = s.reader->sampleRate > 0.0 ? s.reader->sampleRate : deviceRate;
    s.fold = stereoFoldFor (*s.reader);
    return s;
}

// Clears the buffer a slice at a time, asking for a stop between slices: the
// first touch of a long file's buffer (hundreds of MiB) takes a while, on a
// loaded machine seconds. False when stopped.
bool clearInSlices (juce::AudioBuffer<float>& buffer, const DecodeStopPredicate& shouldStop)
{
    const int frames = buffer.getNumSamples();
    for (int done = 0; done < frames; done += readBlockFrames)
    {
        if (stopRequested (shouldStop))
            return false;
        // The last slice is the remainder: 100000 frames are cleared as 65536 and then 34464.
        const int n = std::min (readBlockFrames, frames - done);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, done, n);
    }
    return true;
}

// Reads `count` frames from `start` block by block and folds them into a
// cleared stereo buffer of count + foldPadFrames frames.
bool readFolded (const Source& source, std::int64_t start, int count, juce::AudioBuffer<float>& fold,
                 const DecodeStopPredicate& shouldStop)
{
    // Folding writes only the first `count` frames, so the pad keeps the zeros from the clearing
    // below. For the same reason the clearing has to come before the first block is folded.
    fold.setSize (2, count + foldPadFrames);
    adviseLargeAudioBuffer (fold);
    if (! clearInSlices (fold, shouldStop))
        return false;
    juce::AudioBuffer<float> block (source.channels, std::min (count, readBlockFrames));
    for (int done = 0; done < count;)
    {
        if (stopRequested (shouldStop))
            return false;
        const int n = std::min (readBlockFrames, count - done);
        // The block is reused, so it is emptied first: channels or frames a reader leaves
        // untouched then hold silence instead of the previous block's audio.
        block.clear();
        // False here looks the same to the caller as a stop, and the fold is then only partly
        // filled. Callers drop it, and decodeFull asks the predicate again to tell the two cases
        // apart.
        if (! source.reader->read (&block, 0, n, start + done, true, true))
            return false;
        foldToStereo (block, n, fold, done, source.fold);
        done += n;
    }
    return true;
}

void logHotStart (const juce::String& line)
{
    juce::Logger::writeToLog ("[hotstart] " + line);
}

void logDecode (const juce::String& line, const juce::File& file)
{
    juce::Logger::writeToLog ("[decode] " + line + " path=" + file.getFullPathName());
}

void logTooLong (const juce::File& file, std::int64_t frames)
{
    logDecode ("refused reason=too-long frames=" + juce::String (frames) + " limit=" + juce::String (SampleBuffer::maxFrames), file);
}

// Bytes a full decode holds at its peak: the stereo fold, one read block of
// the source's channels, the resampled copy, and room for the rest.
std::uint64_t fullDecodeNeededBytes (std::int64_t sourceFrames, int sourceChannels, std::int64_t outFrames, bool resample)
{
    // Widened to 64 bits before multiplying, since byte counts of long files pass the 32-bit
    // range. Example: ten stereo minutes at 44.1 kHz are 26460000 frames, so the fold takes
    // 211680128 bytes and the block 524288. Resampled to 48 kHz, the 28800000 output frames add
    // 230400000, and with the overhead the sum is 476158848 bytes, about 454 MiB.
    const auto fold = (std::uint64_t) (sourceFrames + foldPadFrames) * 2u * sizeof (float);
    const auto block = (std::uint64_t) std::min<std::int64_t> (sourceFrames, readBlockFrames) * (std::uint64_t) sourceChannels
                       * sizeof (float);
    // Without resampling the fold itself becomes the result, so no second copy is counted.
    const auto out = resample ? (std::uint64_t) outFrames * 2u * sizeof (float) : 0u;
    return fold + block + out + decodeOverheadBytes;
}

// `mp3ReadFailed` comes back true when an MP3 reader that decodes every
// counted frame failed mid-read: the caller then decodes again with
// afterMp3ReadFailed (FFmpeg's demuxing reader).
std::unique_ptr<SampleBuffer> decodeFull (juce::AudioFormatManager& formats, const juce::File& file, double deviceRate,
                                          const DecodeStopPredicate& shouldStop, bool afterMp3ReadFailed,
                                          bool& mp3ReadFailed)
{
    mp3ReadFailed = false;
    // Measuring is allowed only off the message thread, where a long walk over the file does not
    // hold up the interface.
    const auto source = openSource (formats, file, deviceRate, ! onMessageThread(), shouldStop, afterMp3ReadFailed);
    if (source.reader == nullptr || source.frames <= 0 || stopRequested (shouldStop))
        return nullptr;
    // Leaves room for the pad that readFolded adds to the count, and has to stand before the frame
    // count is narrowed to int.
    if (source.frames > SampleBuffer::maxFrames - foldPadFrames)
    {
        logTooLong (file, source.frames);
        return nullptr;
    }

    const int n = (int) source.frames;
    const bool resample = ratesDiffer (source.rate, deviceRate);
    const std::int64_t outFrames = resample ? resampledFrameCount (n, source.rate, deviceRate) : n;
    // The output needs its own check because raising the rate lengthens it: 44.1 kHz to 96 kHz
    // more than doubles the frame count.
    if (outFrames > SampleBuffer::maxFrames)
    {
        logTooLong (file, outFrames);
        return nullptr;
    }

    // Taken before the first large allocation and kept in a named local, so the reservation lasts
    // until this function returns, through resampling and analysis.
    const DecodeMemoryReservation memory (fullDecodeNeededBytes (n, source.channels, outFrames, resample));
    if (! memory.granted())
    {
        logDecode ("refused reason=insufficient-memory neededBytes=" + juce::String ((juce::int64) memory.verdict().neededBytes)
                       + " availableBytes=" + juce::String ((juce::int64) memory.verdict().availableBytes),
                   file);
        return nullptr;
    }

    juce::AudioBuffer<float> fold;
    if (! readFolded (source, 0, n, fold, shouldStop))
    {
        // readFolded also returns false when stopped, and a stop must not start a second decode
        // through FFmpeg.
        mp3ReadFailed = mayTurnToFfmpegAfterReadFailure (*source.reader) && ! stopRequested (shouldStop);
        return nullptr;
    }

    auto buffer = std::make_unique<SampleBuffer>();
    buffer->sourcePath = file.getFullPathName();
    buffer->sampleRate = deviceRate;
    if (! resample)
    {
        // Moving the fold and then shrinking it in place cuts off the pad without a second
        // full-size buffer. The arguments keep the samples and forbid a reallocation.
        buffer->audio = std::move (fold);
        buffer->audio.setSize (2, n, true, false, true);
    }
    else
    {
        buffer->audio.setSize (2, (int) outFrames);
        adviseLargeAudioBuffer (buffer->audio);
        // Cleared first because the resampler may deliver slightly fewer frames than outFrames;
        // what it does not write has to be silence.
        if (! clearInSlices (buffer->audio, shouldStop)
            || ! resampleStereo (fold, n, source.rate, deviceRate, buffer->audio, shouldStop))
            return nullptr;
        fold.setSize (0, 0); // give the source copy back before the analysis
    }
    // The two lengths can differ slightly, as the output is rounded down to whole frames: 100
    // frames at 44.1 kHz last 2.268 ms, but become 108 frames at 48 kHz, which last 2.25 ms.
    buffer->lengthSeconds = buffer->audio.getNumSamples() / deviceRate;
    buffer->sourceLengthSeconds = (double) n / source.rate;

    if (stopRequested (shouldStop))
        return nullptr;
    buffer->computeOverviewPeaks();
    // Gets the channel count of the source, because the buffer has two channels whatever the file
    // had. False discards the whole decode.
    if (! buffer->analyseLevels (source.channels, shouldStop))
        return nullptr;
    return buffer;
}
// The head decode through one reader choice; `mp3ReadFailed` as in decodeFull.
std::unique_ptr<SampleBuffer> decodeHead (juce::AudioFormatManager& formats, const juce::File& file, double deviceRate,
                                          std::int32_t maxHeadFrames, std::int32_t trimStartMs, std::int32_t trimEndMs,
                                          double thresholdSeconds, bool* skippedBelowThreshold, double started,
                                          bool afterMp3ReadFailed, bool& mp3ReadFailed)
{
    mp3ReadFailed = false;
    const auto name = file.getFileName();
    // A head is wanted at once (a cold press waits for it on the message
    // thread): a long MP3 the library knows is not walked for it.
    const auto source = openSource (formats, file, deviceRate, false, {}, afterMp3ReadFailed, true);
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
    // Compares the length of the whole file, not of the trimmed range. A threshold of zero or less
    // turns the test off. Only this exit sets skippedBelowThreshold, which lets the caller tell a
    // skip from a failure.
    if (thresholdSeconds > 0.0 && (double) n / r < thresholdSeconds)
    {
        logHotStart ("head decode skipped reason=below-threshold path=" + name
                     + " seconds=" + juce::String ((double) n / r, 1)
                     + " thresholdSeconds=" + juce::String (thresholdSeconds, 1));
        if (skippedBelowThreshold != nullptr)
            *skippedBelowThreshold = true;
        return nullptr;
    }

    // The clamp to n - 1 keeps the start on an existing frame even when the trim lies past the end
    // of the file. Example: 1500 ms at 44.1 kHz is frame 66150.
    const std::int64_t start = trimStartMs <= 0 ? 0 : std::clamp<std::int64_t> (std::llround (trimStartMs / 1000.0 * r), 0, n - 1);
    std::int64_t available = n - start;
    if (trimEndMs >= 0)
    {
        // A negative trim end means the end of the file. An end before the start is raised to the
        // start, so nothing is available and the decode ends below as trim-empty.
        const auto end = std::clamp<std::int64_t> (std::llround (trimEndMs / 1000.0 * r), start, n);
        available = std::min (available, end - start);
    }
    if (available <= 0)
    {
        logHotStart ("head decode failed reason=trim-empty path=" + name);
        return nullptr;
    }

    const double ratio = r / deviceRate;
    // Source frames needed for the head, rounded up with one to spare so that rounding down later
    // cannot leave it short. Example: 1000 frames at 48 kHz from 44.1 kHz need 918.75, so 919 + 1
    // = 920 are wanted.
    const auto wanted = std::ceil ((double) maxHeadFrames * ratio) + 1.0;
    // Pad and look-ahead are taken off here, so the fold stays within maxFrames after both are
    // added.
    const std::int64_t readLimit = std::min<std::int64_t> (available, SampleBuffer::maxFrames - foldPadFrames - headLookaheadFrames);
    // Clamped while still a double, so a very large request cannot overflow the conversion to int.
    const int toRead = (int) std::clamp<double> (wanted, 1.0, (double) readLimit);
    const bool resample = ratesDiffer (r, deviceRate);
    // The frames after the head that the resampling filter looks at,
    // where the file (not only the playable range) has them.
    const int lookahead = resample ? (int) std::min<std::int64_t> (headLookaheadFrames, n - start - toRead) : 0;

    juce::AudioBuffer<float> fold;
    if (! readFolded (source, start, toRead + lookahead, fold, {}))
    {
        // No failure is logged when a second attempt follows, as that attempt reports its own
        // outcome. On the second attempt the flag stays false, which ends the retries.
        mp3ReadFailed = ! afterMp3ReadFailed && mayTurnToFfmpegAfterReadFailure (*source.reader);
        if (! mp3ReadFailed)
            logHotStart ("head decode failed reason=read-error path=" + name);
        return nullptr;
    }

    auto buffer = std::make_unique<SampleBuffer>();
    buffer->sourcePath = file.getFullPathName();
    buffer->sampleRate = deviceRate;
    buffer->isHead = true;
    if (! resample)
    {
        // toRead holds the spare frame, so the head is cut back to the requested length here.
        const int frames = std::min (maxHeadFrames, toRead);
        buffer->audio.setSize (2, frames);
        for (int c = 0; c < 2; ++c)
            buffer->audio.copyFrom (c, 0, fold, c, 0, frames);
    }
    else
    {
        // Counted from toRead alone: the look-ahead frames feed the filter but must not lengthen
        // the head.
        const auto frames = (int) std::min<std::int64_t> (maxHeadFrames, resampledFrameCount (toRead, r, deviceRate));
        buffer->audio.setSize (2, frames);
        buffer->audio.clear();
        if (! resampleStereo (fold, toRead + lookahead, r, deviceRate, buffer->audio))
        {
            logHotStart ("head decode failed reason=resample-error path=" + name);
            return nullptr;
        }
    }

    const int h = buffer->audio.getNumSamples();
    buffer->headFrames = h;
    buffer->lengthSeconds = h / deviceRate;
    buffer->sourceLengthSeconds = (double) n / r;
    // Converts the start from source frames to device frames: frame 66150 at 44.1 kHz is 1.5
    // seconds in, which is frame 72000 at 48 kHz.
    buffer->headStartFrame = std::llround ((double) start / r * deviceRate);
    logHotStart ("head decode ok path=" + name + " frames=" + juce::String (h)
                 + " ms=" + juce::String (platform::nowMs() - started, 1));
    return buffer;
}
} // namespace

void foldToStereo (const juce::AudioBuffer<float>& source, int frames, juce::AudioBuffer<float>& stereo, int destFrame)
{
    foldToStereo (source, frames, stereo, destFrame, plainStereoFold (source.getNumChannels()));
}

// Rounds down, but never below one frame: a single frame going from 96 kHz to 48 kHz would give
// 0.5 and is counted as 1.
std::int64_t resampledFrameCount (std::int64_t frames, double sourceRate, double deviceRate)
{
    // n × R / r rather than n / (r / R): the quotient of the ratio can fall a
    // hair below a whole number (48000 frames at 48 kHz → 44099.999…).
    const double exact = std::floor ((double) frames * deviceRate / sourceRate);
    // The limit is tested before the cast, because converting a double outside the integer's range
    // is undefined.
    return std::max<std::int64_t> (1, exact >= (double) std::numeric_limits<std::int64_t>::max()
                                          ? std::numeric_limits<std::int64_t>::max()
                                          : (std::int64_t) exact);
}

// The size of `output` sets how many frames are wanted. True does not promise that all of them
// were written, so callers clear the buffer beforehand. After false its content is incomplete and
// should be dropped.
bool resampleStereo (const juce::AudioBuffer<float>& input, int inputFrames, double sourceRate, double targetRate,
                     juce::AudioBuffer<float>& output, const DecodeStopPredicate& shouldStop)
{
    if (input.getNumChannels() < 2 || output.getNumChannels() < 2 || inputFrames > input.getNumSamples())
        return false;
    // The resampler takes whole hertz, so fractional rates are rounded here.
    auto resampler = platform::FfmpegResampler::create (2, (int) std::lround (sourceRate), (int) std::lround (targetRate));
    if (resampler == nullptr)
        return false;

    const int total = output.getNumSamples();
    int written = 0;
    for (int done = 0; done < inputFrames && written < total;)
    {
        if (stopRequested (shouldStop))
            return false;
        const int n = std::min (resampleBlockFrames, inputFrames - done);
        const float* in[2] = { input.getReadPointer (0, done), input.getReadPointer (1, done) };
        float* out[2] = { output.getWritePointer (0, written), output.getWritePointer (1, written) };
        // Output is limited to the space left, so the write pointers never run past the buffer. A
        // result of zero is not an error: the input counts as consumed and the loop goes on.
        const int got = resampler->process (in, n, out, std::min (total - written, resampler->maxOutputFor (n)));
        if (got < 0)
            return false;
        written += got;
        done += n;
    }
    // The filter's tail: the output the last input frames still owe.
    while (written < total)
    {
        float* out[2] = { output.getWritePointer (0, written), output.getWritePointer (1, written) };
        const int got = resampler->flush (out, total - written);
        if (got <= 0)
            break;
        written += got;
    }
    return true;
}

std::unique_ptr<SampleBuffer> decodeFullSampleBuffer (juce::AudioFormatManager& formats, const juce::File& file,
                                                      double deviceRate, const DecodeStopPredicate& shouldStop)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (! file.existsAsFile() || ! (deviceRate > 0.0))
        return nullptr;
    // Once asked to stop, every later check answers at once.
    bool stopped = false;
    // `stopped` also outlives the decode, so the log line below can tell a stop from any other
    // null result.
    const DecodeStopPredicate latched = [&] { return stopped = stopped || stopRequested (shouldStop); };
    // An empty predicate is passed on as empty instead of being wrapped. Both choices are lvalues
    // of one type, so the reference binds without a copy.
    const auto& stop = shouldStop ? latched : shouldStop;
    try
    {
        bool mp3ReadFailed = false;
        auto buffer = decodeFull (formats, file, deviceRate, stop, false, mp3ReadFailed);
        // The first call has returned by now, so its buffers and memory reservation are gone
        // before the second one makes its own. The file is read again from the beginning.
        if (buffer == nullptr && mp3ReadFailed)
            buffer = decodeFull (formats, file, deviceRate, stop, true, mp3ReadFailed);
        if (buffer == nullptr && stopped)
            logDecode ("stopped", file);
        return buffer;
    }
    catch (const std::bad_alloc&)
    {
        logDecode ("failed reason=out-of-memory", file);
        return nullptr;
    }
}

std::unique_ptr<SampleBuffer> decodeHeadSampleBuffer (juce::AudioFormatManager& formats, const juce::File& file,
                                                      double deviceRate, std::int32_t maxHeadFrames,
                                                      std::int32_t trimStartMs, std::int32_t trimEndMs,
                                                      double thresholdSeconds, bool* skippedBelowThreshold)
{
    // Reset before the early returns, so the caller never reads a stale value.
    if (skippedBelowThreshold != nullptr)
        *skippedBelowThreshold = false;
    if (! file.existsAsFile() || maxHeadFrames < 1 || deviceRate <= 0.0)
        return nullptr;

    // Taken once for both attempts, so the logged time includes a failed first read.
    const auto started = platform::nowMs();
    logHotStart ("head decode start path=" + file.getFileName() + " maxHeadFrames=" + juce::String (maxHeadFrames));
    try
    {
        bool mp3ReadFailed = false;
        auto head = decodeHead (formats, file, deviceRate, maxHeadFrames, trimStartMs, trimEndMs, thresholdSeconds,
                                skippedBelowThreshold, started, false, mp3ReadFailed);
        if (head == nullptr && mp3ReadFailed)
            head = decodeHead (formats, file, deviceRate, maxHeadFrames, trimStartMs, trimEndMs, thresholdSeconds,
                               skippedBelowThreshold, started, true, mp3ReadFailed);
        return head;
    }
    catch (const std::bad_alloc&)
    {
        logHotStart ("head decode failed reason=out-of-memory path=" + file.getFileName());
        return nullptr;
    }
}

// Reads the cache but does not write to it. A fresh decode only carries its cacheKey, and the key
// stays unset when there is no cache directory or no key could be computed.
std::unique_ptr<SampleBuffer> loadCachedOrDecodeFull (const SampleCache& cache, const juce::File& file,
                                                      double deviceRate, juce::AudioFormatManager& formats,
                                                      const DecodeStopPredicate& shouldStop)
{
    if (! file.existsAsFile())
        return nullptr;
    const auto root = cache.getCacheDirectory();
    if (root == juce::File())
        return decodeFullSampleBuffer (formats, file, deviceRate, shouldStop);

    const auto key = computeMediaCacheKey (file, shouldStop);
    // Asked before the key is looked at, so that a stop during the key computation is not mistaken
    // for a file without a key, which would start a decode.
    if (stopRequested (shouldStop))
        return nullptr;
    if (key.isEmpty())
        return decodeFullSampleBuffer (formats, file, deviceRate, shouldStop);

    const auto pcmFile = mediaCacheAudioFile (root, key);
    const auto waveformFile = mediaCacheWaveformFile (root, key);
    const auto metaFile = mediaCacheMetaFile (root, key);
    // An entry counts only when all three of its files exist.
    if (pcmFile.existsAsFile() && waveformFile.existsAsFile() && metaFile.existsAsFile())
    {
        try
        {
            auto cached = std::make_unique<SampleBuffer>();
            bool rejected = false, damagedMeta = false, damagedPcm = false, damagedWaveform = false;
            // The reads run in this order and end at the first failure, so the flags of later
            // files stay false. The buffer is handed out only when all three succeed; a partly
            // filled one is dropped.
            if (readMediaCacheMeta (metaFile, *cached, deviceRate, &rejected, &damagedMeta)
                && readMediaCachePcm (pcmFile, *cached, deviceRate, &damagedPcm)
                && readMediaCacheWaveform (waveformFile, cached->overviewMin, cached->overviewMax, &damagedWaveform))
            {
                cached->sourcePath = file.getFullPathName();
                cached->cacheKey = key;
                return cached;
            }
            // Removing the meta file alone is enough to make the entry miss from now on, since a
            // hit needs all three files.
            if (rejected)
                metaFile.deleteFile();
            // A damaged entry can never hit: remove all of it, so the next
            // store writes the whole entry again.
            if (damagedMeta || damagedPcm || damagedWaveform)
                for (const auto& f : { pcmFile, waveformFile, metaFile })
                    f.deleteFile();
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory here ends the load; no decode is tried after it.
            logDecode ("failed reason=out-of-memory reading=cache", file);
            return nullptr;
        }
    }

    auto decoded = decodeFullSampleBuffer (formats, file, deviceRate, shouldStop);
    if (decoded != nullptr)
        decoded->cacheKey = key;
    return decoded;
}

// Works in frames of the given rate. Example: at 48 kHz with 480000 frames, a trim from 1000 to
// 3000 ms and a maximum of 48000, start is 48000 and end 144000; the smallest of 96000, 48000 and
// 432000 gives 48000 frames.
HeadWindow computeHeadWindow (double sampleRate, std::int32_t totalFrames, std::int32_t trimStartMs,
                              std::int32_t trimEndMs, std::int32_t maxFrames)
{
    const double rate = sampleRate <= 0.0 ? 48000.0 : sampleRate;
    const std::int64_t start = trimStartMs <= 0 ? 0 : std::llround (trimStartMs / 1000.0 * rate);
    const std::int64_t end = trimEndMs < 0 ? totalFrames : std::llround (trimEndMs / 1000.0 * rate);
    if (start >= 0 && start < totalFrames)
    {
        // The third term bounds a trim end lying past the buffer. A trim end at or before the
        // start gives zero or less, and the window is then refused.
        const auto frames = std::min ({ end - start, (std::int64_t) maxFrames, (std::int64_t) totalFrames - start });
        if (frames > 0)
            return { true, start, (std::int32_t) frames };
    }
    return {};
}

// The trims apply to the full buffer's own frames, so it has to start at the beginning of the file
// for the head to match. Returns null when the window is empty or there are no channels.
std::unique_ptr<SampleBuffer> synthesizeHeadFromFull (const SampleBuffer& full, std::int32_t trimStartMs,
                                                      std::int32_t trimEndMs, std::int32_t maxHeadFrames)
{
    const int fullChannels = full.audio.getNumChannels();
    const auto window = computeHeadWindow (full.sampleRate, full.audio.getNumSamples(), trimStartMs, trimEndMs, maxHeadFrames);
    if (! window.ok || fullChannels < 1)
        return nullptr;

    auto headBuffer = std::make_unique<SampleBuffer>();
    // A one-channel full buffer gives a one-channel head, unlike decodeHead, whose result has two
    // channels.
    const int channels = fullChannels < 2 ? 1 : 2;
    headBuffer->audio.setSize (channels, window.frames);
    // A buffer flagged as cleared is silent throughout, so the head is cleared as well and no
    // samples are copied.
    if (full.audio.hasBeenCleared())
        headBuffer->audio.clear();
    else
        for (int c = 0; c < channels; ++c)
            headBuffer->audio.copyFrom (c, 0, full.audio, c, (int) window.startFrame, window.frames);

    headBuffer->isHead = true;
    headBuffer->sampleRate = full.sampleRate;
    headBuffer->sourcePath = full.sourcePath;
    headBuffer->headFrames = window.frames;
    // Falls back to the same 48000 as computeHeadWindow, so window and length agree when the rate
    // is not set.
    headBuffer->lengthSeconds = window.frames / (full.sampleRate > 0.0 ? full.sampleRate : 48000.0);
    headBuffer->sourceLengthSeconds = full.sourceLengthSeconds > 0.0 ? full.sourceLengthSeconds : full.lengthSeconds;
    // Already in frames of the full buffer's rate, so it needs no conversion as in decodeHead.
    headBuffer->headStartFrame = window.startFrame;
    return headBuffer;
}

} // namespace tarvelo
