/*
 * Checks a request, opens its media file and reads it block by block from frame 0, mixing each
 * frame to one float. The planned frame count is fixed before reading starts; it sizes the
 * reservation, bounds the loop and decides at the end whether the result is complete. A single
 * result object is filled on the way, and each early exit moves it out with a message, so callers
 * must test the complete flag, not whether samples are present.
 */
#include "analysis/AnalysisDecode.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"

#include <cmath>
#include <memory>
#include <new>

namespace tarvelo
{

namespace
{
constexpr int uncompressedHeaderAllowance = 44;

// Goes by the file extension in any letter case. The size test needs a fixed number of bytes per
// sample, which a compressed format does not have.
bool payloadCheckApplies (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    return ext == ".wav" || ext == ".aif" || ext == ".aiff";
}
} // namespace

AnalysisDecode decodeMonoForAnalysis (const IngestAnalysisRequest& request, const IngestShouldCancel& shouldCancel,
                                      const juce::String& name)
{
    AnalysisDecode out;
    // Leaves complete at false. After a stop inside the read loop, mono still holds the frames
    // mixed so far.
    auto fail = [&out] (const juce::String& message) {
        out.error = message;
        return std::move (out);
    };
    if (ingestCancelRequested (shouldCancel))
        return fail ("canceled before decode");
    if (request.mediaAssetId.isEmpty())
        return fail ("missing media asset id");
    if (! juce::File::isAbsolutePath (request.mediaFile) || ! juce::File (request.mediaFile).existsAsFile())
        return fail (name + " analysis media file is missing");
    const juce::File file (request.mediaFile);

    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return fail ("Could not open media for " + name + " analysis");

    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    if (! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0 || channels < 1 || channels > 64)
        return fail ("Invalid media metadata for " + name + " analysis");

    const auto exact = resolveExactLengthForReader (file, *reader);
    // An unresolved or empty length becomes 0, which makes planned 0 below and ends in the "No
    // decodable audio" failure.
    const std::int64_t length = exact.status == 0 && exact.frames >= 1 ? exact.frames : 0;

    const double budget = std::round (rate * analysisWindowSeconds);
    if (! std::isfinite (budget) || budget <= 0.0 || budget > 9223372036854775808.0)
        return fail ("Invalid analysis frame budget for " + name + " analysis");
    // At 44100 Hz the budget is 3969000 frames; a shorter file is planned at its own length.
    const std::int64_t planned = std::min ((std::int64_t) budget, length);
    if (planned < 1)
        return fail ("No decodable audio for " + name + " analysis");

    if (payloadCheckApplies (file))
    {
        // Against what the header promises: the exact length already stops
        // where a cut-short file's data ends, which would hide the cut.
        const std::int64_t promised = std::min ((std::int64_t) budget, std::max<std::int64_t> (reader->lengthInSamples, length));
        // Bits round up to whole bytes, so 12 bits count as 2. For 16-bit stereo at 44100 Hz with
        // 90 seconds or more promised, needed is 3969000 * 2 * 2 + 44 = 15876044 bytes.
        const std::int64_t bytesPerSample = ((std::int64_t) reader->bitsPerSample + 7) / 8;
        const std::int64_t needed = promised * channels * bytesPerSample + uncompressedHeaderAllowance;
        if (reader->bitsPerSample == 0 || channels < 1 || file.getSize() < needed)
            return fail ("Incomplete media payload for " + name + " analysis");
    }

    out.sampleRate = rate;
    // An exception leaving produce would end the process on the scheduler's
    // thread: a failed allocation is an ordinary failure here.
    try
    {
        out.mono.reserve ((size_t) planned);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("Could not allocate " + name + " analysis buffers");
    }

    juce::AudioBuffer<float> block;
    try
    {
        block.setSize (channels, analysisReadBlockFrames);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("Could not allocate " + name + " analysis buffers");
    }
    block.clear();

    std::int64_t position = 0;
    while (position < planned)
    {
        if (ingestCancelRequested (shouldCancel))
            return fail ("canceled during decode");
        // The last block is cut to what remains: 3969000 frames take 968 full blocks and one of
        // 4072.
        const int count = (int) std::min<std::int64_t> (analysisReadBlockFrames, planned - position);
        if (! reader->read (block.getArrayOfWritePointers(), channels, position, count))
            return fail ("Could not decode complete media prefix for " + name + " analysis");
        for (int i = 0; i < count; ++i)
        {
            double sum = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const float v = block.getSample (c, i);
                // A single NaN or infinity would spread through the mean into every sum the
                // analyses build on it, so the whole decode is refused.
                if (! std::isfinite (v))
                    return fail ("Non-finite media sample for " + name + " analysis");
                sum += (double) v;
            }
            out.mono.push_back ((float) (sum / channels));
        }
        position += count;
        out.framesDecoded = position;
    }
    out.framesDecoded = (std::int64_t) out.mono.size();
    out.complete = out.framesDecoded == planned;
    if (! out.complete)
        out.error = "Incomplete decoded audio for " + name + " analysis";
    return out;
}

} // namespace tarvelo
