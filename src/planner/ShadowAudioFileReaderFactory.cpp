/*
 * Opens registered audio files by media id and serves them as interleaved float frames.
 * createReader looks the file up, builds a JUCE reader, settles the length and hands both to a
 * ShadowAudioFileReader. Each read decodes into a planar buffer, folds it when the file has more
 * than two channels, then interleaves into the caller's memory. Failures at either stage go to the
 * shared fault log, held by reference, which must outlive the factory and its readers.
 */
#include "planner/ShadowAudioFileReaderFactory.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "audio/decode/ExactAudioLength.h"
#include "planner/PlannerFaultLog.h"

#include <algorithm>
#include <limits>

namespace tarvelo
{

// The fold is worked out from the member reader, since the parameter has already been moved from;
// this relies on reader being declared before fold and folds.
ShadowAudioFileReader::ShadowAudioFileReader (std::unique_ptr<juce::AudioFormatReader> formatReader,
                                              std::int64_t lengthFrames, PlannerFaultLog& faultLog)
    : reader (std::move (formatReader)),
      length (lengthFrames),
      faults (faultLog),
      fold (reader != nullptr ? stereoFoldFor (*reader) : StereoFold {}),
      folds (reader != nullptr && reader->numChannels > 2)
{
}

double ShadowAudioFileReader::sampleRate()
{
    return reader != nullptr ? reader->sampleRate : 0.0;
}

std::int32_t ShadowAudioFileReader::numChannels()
{
    if (reader == nullptr)
        return 0;
    return folds ? 2 : (std::int32_t) reader->numChannels;
}

std::int64_t ShadowAudioFileReader::read (float* destination, std::int64_t startFrame, std::int64_t frames)
{
    if (reader == nullptr)
    {
        faults.readFault ("reader-null", startFrame, frames, 0, 0, 0.0, length);
        return -1;
    }
    const auto channels = numChannels();
    if (destination == nullptr || frames <= 0 || startFrame < 0)
    {
        faults.readFault (destination == nullptr ? "null-dst" : "bad-range", startFrame, frames, 0, channels,
                          sampleRate(), length);
        return -1;
    }
    // A start at or past the end leaves 0 frames. With a length of 1000, a request for 512 frames
    // at 900 yields 100. The int limit is there because JUCE's buffer and read calls take int
    // counts, so a larger request comes back short.
    const auto remaining = startFrame < length ? length - startFrame : 0;
    const auto n = std::min<std::int64_t> ({ frames, remaining, std::numeric_limits<int>::max() });
    if (n <= 0)
        return 0;

    const auto planarChannels = std::max (1, (int) reader->numChannels);
    // The last argument keeps the existing allocation when it is big enough, so old samples may
    // remain in it; clear() wipes them before decoding.
    planar.setSize (planarChannels, (int) n, false, false, true);
    planar.clear();
    if (! reader->read (planar.getArrayOfWritePointers(), planarChannels, startFrame, (int) n))
    {
        faults.readFault ("read-false", startFrame, frames, n, planarChannels, sampleRate(), length);
        return -1;
    }
    const juce::AudioBuffer<float>* out = &planar;
    if (folds)
    {
        stereo.setSize (2, (int) n, false, false, true);
        stereo.clear();
        foldToStereo (planar, (int) n, stereo, 0, fold);
        out = &stereo;
    }
    for (int c = 0; c < channels; ++c)
    {
        const auto* source = out->getReadPointer (c);
        // Interleaves: in stereo, the right sample of frame 3 goes to index 3 * 2 + 1 = 7. The
        // destination needs room for n * channels floats.
        for (std::int64_t i = 0; i < n; ++i)
            destination[i * channels + c] = source[i];
    }
    return n;
}

//==============================================================================
ShadowAudioFileReaderFactory::ShadowAudioFileReaderFactory (PlannerFaultLog& faultLog) : faults (faultLog)
{
}

void ShadowAudioFileReaderFactory::registerFile (std::uint64_t mediaId, const juce::File& file)
{
    const std::lock_guard<std::mutex> hold (lock);
    files[mediaId] = file;
}

juce::File ShadowAudioFileReaderFactory::fileOf (std::uint64_t mediaId) const
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto found = files.find (mediaId);
    return found != files.end() ? found->second : juce::File();
}

std::unique_ptr<host::IAudioFileReader> ShadowAudioFileReaderFactory::createReader (std::uint64_t mediaId)
{
    juce::File file;
    {
        const std::lock_guard<std::mutex> hold (lock);
        const auto found = files.find (mediaId);
        if (found == files.end())
        {
            faults.openFault ("unregistered", mediaId, nullptr);
            return {};
        }
        // Copied so that the mutex is released before the slow part; opening a file then holds up
        // neither registrations nor other opens.
        file = found->second;
    }
    if (! file.existsAsFile())
    {
        faults.openFault ("missing-file", mediaId, &file);
        return {};
    }

    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        faults.openFault ("reader-null", mediaId, &file);
        return {};
    }
    const auto exact = resolveExactLengthForReader (file, *reader);
    if (exact.status == 0 && exact.frames > 0)
        return std::make_unique<ShadowAudioFileReader> (std::move (reader), exact.frames, faults);
    // Status 0 without any frames skips this second attempt and ends as length-invalid.
    if (exact.status != 0)
    {
        // An MP3 whose walk gives no exact length: the reader and length
        // playback takes for it.
        auto opened = openDecodeSourceOfKnownLength (formats, file);
        if (opened.reader != nullptr && opened.frames > 0)
            return std::make_unique<ShadowAudioFileReader> (std::move (opened.reader), opened.frames, faults);
    }
    faults.openFault ("length-invalid", mediaId, &file);
    return {};
}

} // namespace tarvelo
