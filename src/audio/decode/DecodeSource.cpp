#include "audio/decode/DecodeSource.h"

#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/MediaFoundationAudioFormat.h"
#include "audio/decode/Mp3FrameReader.h"
#include "audio/decode/Mp3LengthProbe.h"

namespace tarvelo
{

namespace
{
constexpr const char* ffmpegMp3FormatName = "MP3 (FFmpeg)";

void logFfmpegServes (const juce::File& file, const char* reason, std::int64_t frames, bool measured)
{
    juce::Logger::writeToLog ("[decode] mp3 reader=ffmpeg reason=" + juce::String (reason) + " frames="
                              + juce::String (frames) + " measured=" + juce::String (measured ? 1 : 0)
                              + " path=" + file.getFullPathName());
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> openFfmpegEverySampleReader (const juce::File& file, std::int64_t frames)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;
    MfAacReader::Options options;
    options.keepAllSamples = true;
    options.knownLength = frames;
    options.formatName = ffmpegMp3FormatName;
    auto reader = std::make_unique<MfAacReader> (stream.release(), options);
    if (! reader->isOpen())
        return nullptr;
    return reader;
}

namespace
{
// JUCE's WAV and AIFF readers read the file under 6 KiB at a time, one
// system call each: through a buffer of 64 KiB a whole-file decode makes
// eleven times fewer, and takes about 0.7 of the time. Null for other
// formats, or when the file does not open as one of these.
juce::AudioFormatReader* openBufferedPcmReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (dynamic_cast<juce::WavAudioFormat*> (format) == nullptr && dynamic_cast<juce::AiffAudioFormat*> (format) == nullptr)
        return nullptr;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;
    return format->createReaderFor (new juce::BufferedInputStream (stream.release(), 1 << 16, true), true);
}

// The FFmpeg layer's reader of an MP3 and its length: the one the table or
// an earlier measurement knows, else a measurement when allowed (what the
// FFmpeg reader really decodes, damaged frames and all), else the walk's
// count or the container's estimate. No reader when FFmpeg cannot open it.
DecodeSource servedByFfmpeg (const juce::File& file, const Mp3LengthProbe& walk, const char* reason, bool mayMeasure,
                             const DecodeStopPredicate& shouldStop, bool needsDecodedFrames = false)
{
    DecodeSource source;
    auto ffmpeg = openFfmpegEverySampleReader (file, 0);
    if (ffmpeg == nullptr)
        return source;

    const double rate = ffmpeg->sampleRate;
    std::int64_t frames = lookupKnownExactLength (file.getFullPathName(), rate);
    if (frames <= 0)
        frames = lookupProbedExactLength (file, rate);
    bool measured = false;
    if (frames <= 0 && mayMeasure)
    {
        frames = probeExactLengthWithDecoder (file, rate, shouldStop);
        measured = frames > 0;
        if (stopRequested (shouldStop))
            return {};
        // The walk found no run of frames and the decoder none it could
        // decode: there is no audio in it.
        if (! measured && needsDecodedFrames)
            return {};
    }
    if (frames <= 0)
        frames = walk.frameCount >= 1 && walk.sampleRate == (std::int32_t) rate ? walk.totalSamples
                                                                                : ffmpeg->lengthInSamples;
    ffmpeg->lengthInSamples = std::max<std::int64_t> (0, frames);
    logFfmpegServes (file, reason, frames, measured);
    source.frames = frames;
    source.reader = std::move (ffmpeg);
    source.ffmpegServesMp3 = true;
    return source;
}
} // namespace

bool mayTurnToFfmpegAfterReadFailure (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == "MP3 file" || name == Mp3FrameReader::formatName;
}

DecodeSource openDecodeSource (juce::AudioFormatManager& formats, const juce::File& file, bool mayMeasure,
                               const DecodeStopPredicate& shouldStop)
{
    DecodeSource source;
    if (! file.existsAsFile())
        return source;

    if (! file.hasFileExtension ("mp3"))
    {
        std::unique_ptr<juce::AudioFormatReader> reader (openBufferedPcmReader (formats, file));
        if (reader == nullptr)
            reader.reset (formats.createReaderFor (file));
        if (reader != nullptr)
        {
            source.frames = exactLengthInSamples (file, *reader, shouldStop);
            source.reader = std::move (reader);
        }
        return source;
    }

    Mp3FrameIndex frames;
    const auto walk = probeMp3ExactLength (file, frames, shouldStop);
    if (stopRequested (shouldStop))
        return {};
    const bool walkWhole = walk.frameCount >= 1 && walk.exact;
    // A measurement that disagrees with the walk: frames that do not decode
    // (a frame reader failed on them before, and FFmpeg's demuxing reader
    // left them out).
    const auto measured = walkWhole ? lookupProbedExactLength (file, walk.sampleRate) : 0;
    const bool framesDecode = measured <= 0 || measured == walk.totalSamples;
    if (walkWhole && ! walk.tooLarge && framesDecode)
    {
        if (auto reader = Mp3FrameReader::open (file, walk, std::move (frames)))
        {
            source.frames = walk.totalSamples;
            source.reader = std::move (reader);
            return source;
        }
    }

    // Without FFmpeg's decoder, or for a file the walk does not take whole:
    // JUCE's reader, or FFmpeg's demuxing reader.
    std::unique_ptr<juce::AudioFormatReader> juceReader (formats.createReaderFor (file));
    // Not two frames in a row anywhere: random bytes, or another format under
    // an .mp3 name. JUCE's reader may still open such a file and guess a
    // length from its size, then decode nothing; only a decoder that finds
    // frames in it may serve it.
    const bool noFrameChain = walk.frameCount < 2 && ! walk.tooLarge;
    // JUCE's reader takes a Xing/Info frame for audio unless it comes first,
    // and resyncs badly after foreign bytes: it serves only a file that
    // starts with its first frame.
    const bool startsWithFrame = mp3StartsWithFrame (file);
    const bool rateAgrees = juceReader != nullptr && walk.sampleRate == (std::int32_t) juceReader->sampleRate;
    if (juceReader != nullptr && (walk.tooLarge || (walkWhole && startsWithFrame && rateAgrees && framesDecode)))
    {
        source.frames = walk.tooLarge ? juceReader->lengthInSamples : walk.totalSamples;
        source.reader = std::move (juceReader);
        return source;
    }

    const char* reason = juceReader == nullptr ? "juce-refused"
                         : ! walkWhole         ? "walk-not-exact"
                         : ! startsWithFrame   ? "junk-before-first-frame"
                         : ! rateAgrees        ? "rate-differs"
                                               : "frames-do-not-decode";
    source = servedByFfmpeg (file, walk, reason, mayMeasure, shouldStop, noFrameChain);
    if (source.reader == nullptr && noFrameChain)
    {
        if (! stopRequested (shouldStop))
            juce::Logger::writeToLog ("[decode] mp3 refused reason=no-valid-frame path=" + file.getFullPathName());
        return {};
    }
    if (source.reader == nullptr && juceReader != nullptr && ! stopRequested (shouldStop))
    {
        // Nothing better: JUCE's reader with the best length known.
        source.frames = exactLengthInSamples (file, *juceReader, shouldStop);
        source.reader = std::move (juceReader);
    }
    return source;
}

DecodeSource openDecodeSourceOfKnownLength (juce::AudioFormatManager& formats, const juce::File& file,
                                            const DecodeStopPredicate& shouldStop)
{
    const auto path = file.getFullPathName();
    if (! file.hasFileExtension ("mp3") || ! file.existsAsFile() || lookupKnownExactLength (path, 0.0) <= 0)
        return openDecodeSource (formats, file, false, shouldStop);

    DecodeSource source;
    std::unique_ptr<juce::AudioFormatReader> juceReader (formats.createReaderFor (file));
    if (juceReader != nullptr && mp3StartsWithFrame (file))
    {
        const auto known = lookupKnownExactLength (path, juceReader->sampleRate);
        const auto measured = known > 0 ? lookupProbedExactLength (file, juceReader->sampleRate) : 0;
        if (known > 0 && (measured <= 0 || measured == known))
        {
            source.frames = known;
            source.reader = std::move (juceReader);
            return source;
        }
    }
    source = servedByFfmpeg (file, {}, "known-length", false, shouldStop);
    if (source.reader == nullptr || source.frames != lookupKnownExactLength (path, source.reader->sampleRate))
        return openDecodeSource (formats, file, false, shouldStop);
    return source;
}

DecodeSource openMp3ThroughFfmpeg (const juce::File& file, const char* reason, bool mayMeasure,
                                   const DecodeStopPredicate& shouldStop)
{
    if (! file.existsAsFile())
        return {};
    const auto walk = probeMp3ExactLength (file, shouldStop);
    if (stopRequested (shouldStop))
        return {};
    return servedByFfmpeg (file, walk, reason, mayMeasure, shouldStop);
}

} // namespace tarvelo
