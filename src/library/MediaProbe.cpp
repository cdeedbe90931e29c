/*
 * Turns one audio file into the facts the library stores: rate, channels, length, loudness, trim
 * points, three waveform payloads and a fingerprint. An import fills a StagedImport in place
 * through probeMediaFile, while decodeMediaForReanalysis returns a separate result with a status,
 * phase timings and read counts. Both open a reader, check rate and channels, settle the frame
 * count and only then run the loudness gate over that many frames. When the count was only a
 * decoder probe's, the frames the gate really read replace it, and this must happen before the
 * fingerprint is made from the duration.
 */
#include "library/MediaProbe.h"

#include "analysis/IngestLoudnessGate.h"
#include "analysis/WaveformPayload.h"
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/Mp3LengthProbe.h"
#include "audio/decode/WavChunkChecks.h"
#include "platform/PathText.h"

#include <cmath>
#include <limits>

namespace tarvelo
{

namespace
{
// Milliseconds of `frames` at `rate`, rounded; 0 when not a valid length.
std::int32_t probedDurationMs (std::int64_t frames, double rate)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (frames < 1 || ! (rate > 0.0))
        return 0;
    // At 44100 Hz, 22 frames are 0.499 ms and round to 0, which callers take as no valid length;
    // 23 frames are 0.52 ms and give 1.
    const double d = std::round ((double) frames * 1000.0 / rate);
    // Checked while still a double, because casting a value beyond the int32 range is undefined.
    if (! (d > 0.0) || d > (double) std::numeric_limits<std::int32_t>::max())
        return 0;
    return (std::int32_t) d;
}

// Adds the microseconds since it was made to its field when it goes.
class PhaseTimer final
{
public:
    // Holds a reference, so the field must outlive the timer; the bare blocks in
    // decodeMediaForReanalysis exist to end each phase's timer.
    explicit PhaseTimer (std::int64_t& field) : target (field), started (juce::Time::getHighResolutionTicks()) {}
    ~PhaseTimer()
    {
        target += (std::int64_t) (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started)
                                  * 1.0e6);
    }

private:
    std::int64_t& target;
    const juce::int64 started;
};
} // namespace

// Status 0 is a full result. Status 1 is given for an MP3 whose length resolution answers 1 and
// for a WAV whose chunk length does not hold up; the remaining refusals, a requested stop
// included, give 2.
ReanalysisDecode decodeMediaForReanalysis (const juce::File& file, const std::function<bool()>& shouldStop)
{
    ReanalysisDecode out;
    // Builds a new result with just the status, timings and counters, so a refusal never hands out
    // a rate, length or payload gathered before it.
    const auto finish = [&out] (std::int32_t status)
    {
        ReanalysisDecode initial;
        initial.status = status;
        initial.preflightUs = out.preflightUs;
        initial.readerOpenUs = out.readerOpenUs;
        initial.metadataUs = out.metadataUs;
        initial.mpegScanUs = out.mpegScanUs;
        initial.wavLengthUs = out.wavLengthUs;
        initial.decodePassUs = out.decodePassUs;
        initial.fingerprintUs = out.fingerprintUs;
        initial.packUs = out.packUs;
        initial.readerOpens = out.readerOpens;
        initial.fullFileReads = out.fullFileReads;
        return initial;
    };

    {
        PhaseTimer t (out.preflightUs);
        if (! isWavStructureValid (file))
            return finish (2);
    }
    std::unique_ptr<juce::AudioFormatReader> reader;
    {
        PhaseTimer t (out.readerOpenUs);
        juce::AudioFormatManager formats;
        registerAudioFormatSet (formats);
        // The caller owns the returned reader, and the reader owns its stream, so it may outlive
        // this local format manager.
        reader.reset (formats.createReaderFor (file));
        ++out.readerOpens;
    }
    if (reader == nullptr)
        return finish (2);
    double rate = 0.0;
    {
        PhaseTimer t (out.metadataUs);
        rate = reader->sampleRate;
        const int channels = (int) reader->numChannels;
        // The finite test is needed beside the range: NaN compares false with both limits and
        // would pass them.
        if (! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0 || rate > 2147483647.0 || channels < 1
            || channels > 64)
            return finish (2);
        // Drops a fractional rate, while durations below are still computed from the unrounded
        // `rate`.
        out.sampleRate = (std::int32_t) rate;
        out.channels = channels;
    }

    std::int64_t frames = 0;
    bool fromDecoderProbe = false;
    {
        PhaseTimer t (out.mpegScanUs);
        const bool isMp3 = file.hasFileExtension ("mp3");
        const auto exact = resolveExactLengthForReader (file, *reader);
        // Together with the gate's pass, a successful MP3 ends with 2 full reads and other files
        // with 1.
        if (isMp3)
            ++out.fullFileReads;
        // Other formats go on with `frames` at 0; unless the WAV chunks supply a length, the
        // duration check refuses them.
        if (isMp3 && exact.status == 1)
            return finish (1);
        if (exact.status == 0)
            frames = exact.frames;
        else if (exact.status == 2 && isMp3 && reader->lengthInSamples > 0)
        {
            frames = probeExactLengthWithDecoder (file, rate, shouldStop);
            if (frames <= 0)
                frames = reader->lengthInSamples;
            // Set also when the probe gave nothing and the reader's own length stands in: either
            // count is provisional until the gate has run.
            fromDecoderProbe = true;
        }
    }
    if (shouldStop && shouldStop())
        return finish (2);
    if (file.hasFileExtension ("wav") || file.hasFileExtension ("bwf"))
    {
        PhaseTimer t (out.wavLengthUs);
        std::int64_t wavFrames = 0;
        // The chunk length may exceed the reader's but not fall short: with 48000 frames from the
        // reader, 48000 passes and 47999 ends with status 1.
        if (! exactWavLengthFromChunks (file, *reader, wavFrames) || wavFrames < reader->lengthInSamples || wavFrames <= 0)
            return finish (1);
        frames = wavFrames;
        fromDecoderProbe = false;
    }
    const auto durationMs = probedDurationMs (frames, rate);
    if (durationMs <= 0)
        return finish (2);
    out.frames = frames;
    out.durationMs = durationMs;

    IngestLoudnessResult gate;
    {
        PhaseTimer t (out.decodePassUs);
        gate = runIngestLoudnessGate (*reader, frames, shouldStop);
        ++out.fullFileReads;
    }
    if (shouldStop && shouldStop())
        return finish (2);
    // Comes before the usable check, so these calls are made for a file refused just below as
    // well.
    gate.peaks.logSubstitutedFrames (file.getFileName());
    gate.postFault (file.getFileName());
    if (! gate.isUsable())
        return finish (2);
    // If 441000 frames were expected at 44100 Hz but the gate read 440000, the result holds 440000
    // frames and 9977 ms instead of 10000.
    if (fromDecoderProbe)
    {
        const auto d = probedDurationMs (gate.framesRead, rate);
        if (gate.framesRead <= 0 || d <= 0)
            return finish (2);
        out.frames = gate.framesRead;
        out.durationMs = d;
    }
    {
        PhaseTimer t (out.fingerprintUs);
        out.waveformFingerprint = makeWaveformFingerprint (file, out.durationMs);
    }
    {
        PhaseTimer t (out.packUs);
        out.overviewPayload = encodeWaveformPayload ((int) WaveformResolution::overview, gate.peaks.overview);
        out.seekerPayload = encodeWaveformPayload ((int) WaveformResolution::seeker, gate.peaks.seeker);
        out.detailPayload = encodeWaveformPayload ((int) WaveformResolution::detail, gate.peaks.detail);
    }
    // Loudness and trim values are copied even when their flags are false, so they must be read
    // together with `loudnessVerified` and `autoTrimMeasured`.
    out.loudnessVerified = gate.loudnessValid;
    out.lufs = gate.lufsDb;
    out.truePeakDb = gate.truePeakDb;
    out.truePeakImplausible = gate.truePeakImplausible;
    out.autoTrimMeasured = gate.trimFound;
    out.autoTrimStartMs = gate.trim.trimStartMs;
    out.autoTrimEndMs = gate.trim.trimEndMs;
    out.status = 0;
    return out;
}

// Goes by the extension alone, dot included, and never looks at the content: an M4A named .mp3 is
// "MP3". Unlisted ones are upper-cased, so ".opus" gives "OPUS".
juce::String codecNameForExtension (const juce::String& extension)
{
    const auto ext = extension.toLowerCase();
    if (ext.isEmpty())
        return {};
    if (ext == ".wav")
        return "WAV";
    if (ext == ".mp3")
        return "MP3";
    if (ext == ".flac")
        return "FLAC";
    if (ext == ".aif" || ext == ".aiff")
        return "AIFF";
    if (ext == ".ogg")
        return "OGG";
    if (ext == ".m4a")
        return "M4A";
    return ext.trimCharactersAtStart (".").toUpperCase();
}

// Yields an empty string for "." and "..", which callers answer with another name.
// quarantineRejectedMedia passes the result to getChildFile, where ".." would lead out of the
// day's folder.
juce::String importFileNamePart (const juce::String& name)
{
    const auto part = platform::lastPathPart (name).trim();
    return part == "." || part == ".." ? juce::String() : part;
}

// Cuts at the last dot only: "mix.final.wav" gives "mix.final", a name without a dot stays whole
// and ".wav" becomes empty.
juce::String fileNameWithoutExtension (const juce::String& fileName)
{
    return fileName.upToLastOccurrenceOf (".", false, false);
}

// Reports failure by what it leaves unset: each early return keeps the fields filled so far, and
// analysisFailureReason turns the gaps into a message.
void probeMediaFile (StagedImport& staged, const juce::File& file, juce::AudioFormatManager& formats,
                     const std::function<bool()>& isCancelled)
{
    const bool isMp3 = file.hasFileExtension ("mp3");
    // JUCE's readers are read directly for a WAV whose chunks check out and
    // an MP3 that starts with its first frame (JUCE's MP3 reader also opens
    // other formats under an .mp3 name, then decodes nothing).
    std::unique_ptr<juce::AudioFormatReader> reader;
    // A null reader from createReaderFor leads to the decoder fallback as well, not just a failed
    // check.
    if (isWavStructureValid (file) && (! isMp3 || mp3StartsWithFrame (file)))
        reader.reset (formats.createReaderFor (file));
    // What the checks above refuse, the program may still play from a Set
    // (a WAV whose sizes are 0xFFFFFFFF or lie, an M4A under an .mp3 name):
    // an import accepts what the decoder plays, with the length it plays.
    std::int64_t decoderFrames = 0;
    if (reader == nullptr)
    {
        auto source = openDecodeSource (formats, file, true, isCancelled);
        if (source.reader == nullptr || source.frames <= 0)
            return;
        reader = std::move (source.reader);
        // From here a count above 0 marks the decoder path, whose length neither the resolver nor
        // the WAV chunks may replace.
        decoderFrames = source.frames;
        juce::Logger::writeToLog ("[import.probe] accepted as the decoder plays it frames=" + juce::String (decoderFrames)
                                  + " path=" + file.getFullPathName());
    }

    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    if (! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0 || channels < 1 || channels > 64)
        return;
    staged.sampleRate = (std::int32_t) rate;
    staged.channels = channels;

    // Status 0 means an exact length, so a file accepted through the decoder is never deferred.
    const auto exact = decoderFrames > 0 ? ExactLengthResolution { 0, decoderFrames }
                                         : resolveExactLengthForReader (file, *reader);
    staged.deferredAnalysis = isMp3 && exact.status == 1;
    std::int64_t frames = exact.status == 0 ? exact.frames : 0;
    bool fromDecoderProbe = false;
    if (exact.status == 2 && isMp3 && reader->lengthInSamples > 0)
    {
        frames = probeExactLengthWithDecoder (file, rate, isCancelled);
        if (frames <= 0)
            frames = reader->lengthInSamples;
        fromDecoderProbe = true;
    }
    if ((file.hasFileExtension ("wav") || file.hasFileExtension ("bwf")) && decoderFrames <= 0)
    {
        std::int64_t wavFrames = 0;
        // Unlike in decodeMediaForReanalysis, a chunk length that fails here does not refuse the
        // file; the earlier count stays.
        if (exactWavLengthFromChunks (file, *reader, wavFrames) && wavFrames >= reader->lengthInSamples && wavFrames > 0)
        {
            frames = wavFrames;
            fromDecoderProbe = false;
        }
    }
    // Rate and channels are already stored, but length, loudness and waveform stay unset for the
    // later frame walk.
    if (staged.deferredAnalysis)
        return;

    // Stored before the gate runs, so if the gate fails, analysisFailureReason blames the
    // measurement rather than calling the file unreadable.
    if (! fromDecoderProbe && frames >= 1)
        if (const auto d = probedDurationMs (frames, rate); d > 0)
        {
            staged.durationMs = d;
            staged.frames = frames;
        }
    if (frames <= 0)
        return;

    const auto gate = runIngestLoudnessGate (*reader, frames, isCancelled);
    if (! gate.isUsable())
        return;
    if (fromDecoderProbe)
    {
        const auto d = probedDurationMs (gate.framesRead, rate);
        if (d <= 0)
            return;
        staged.frames = gate.framesRead;
        staged.durationMs = d;
    }

    gate.peaks.logSubstitutedFrames (file.getFileName());
    gate.postFault (file.getFileName());

    staged.overviewPayload = encodeWaveformPayload ((int) WaveformResolution::overview, gate.peaks.overview);
    staged.seekerPayload = encodeWaveformPayload ((int) WaveformResolution::seeker, gate.peaks.seeker);
    staged.detailPayload = encodeWaveformPayload ((int) WaveformResolution::detail, gate.peaks.detail);
    // Needs the final duration, so it follows the correction from the gate's frame count.
    staged.waveformFingerprint = makeWaveformFingerprint (file, staged.durationMs);

    staged.loudnessVerified = gate.loudnessValid;
    staged.lufs = gate.lufsDb;
    staged.truePeakDb = gate.truePeakDb;
    staged.truePeakImplausible = gate.truePeakImplausible;
    staged.autoTrimMeasured = gate.trimFound;
    staged.autoTrimStartMs = gate.trim.trimStartMs;
    staged.autoTrimEndMs = gate.trim.trimEndMs;
}

} // namespace tarvelo
