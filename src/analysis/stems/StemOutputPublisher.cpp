/*
 * Turns stem tensors into a folder of WAV files that appears as a complete set. publishStemOutputs
 * checks that the target is empty, has writeStemWav fill a temporary sibling folder, then removes
 * the target and moves the sibling into its place. Failures after the temporary folder is created
 * delete it again, so writeStemWav can leave a partial file behind for its caller to clear.
 * stemSampleBytes supplies the overflow check that makes the later size arithmetic valid.
 */
#include "analysis/stems/StemOutputPublisher.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace tarvelo
{

namespace
{
// Bytes the output stream gathers in memory before they go to disk.
constexpr int wavStreamBufferBytes = 32768;
}

std::int64_t stemSampleBytes (std::int64_t frames, std::int64_t channels)
{
    if (frames <= 0 || channels <= 0)
        return 0;
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    // Each test divides the limit instead of multiplying the counts, and the first must pass
    // before the product in the second is formed. 441000 frames of 2 channels pass both and give
    // 3528000 bytes.
    if (frames > limit / channels || frames * channels > limit / 4)
        return 0;
    return frames * channels * 4;
}

bool writeStemWav (const juce::File& file, const OnnxRuntimeStemOutputTensor& stem, int sampleRate,
                   juce::String& error)
{
    error.clear();
    const auto expected = stemSampleBytes (stem.frames, stem.channels);
    // A zero here covers bad counts and overflow alike, and testing it first keeps the product
    // below in range. The frame limit is there because the writer takes its sample count as an
    // int.
    if (expected == 0 || stem.frames > std::numeric_limits<int>::max()
        || (std::int64_t) stem.data.size() != stem.frames * stem.channels)
    {
        error = "could not write ONNX Runtime stem output WAV";
        return false;
    }
    const int channels = stem.channels;
    const int frames = (int) stem.frames;
    std::vector<const float*> planes ((size_t) channels);
    // Planar data: with 2 channels of 1000 frames, channel 1 starts at sample 1000.
    for (int c = 0; c < channels; ++c)
        planes[(size_t) c] = stem.data.data() + (size_t) c * (size_t) frames;

    // FileOutputStream continues at the end of an existing file, so an old one has to go first.
    file.deleteFile();
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file, wavStreamBufferBytes);
        if (! stream->openedOk())
        {
            error = "could not create ONNX Runtime stem output WAV";
            return false;
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), (double) sampleRate, (unsigned int) channels, 32, {}, 0));
        // When no writer is made, ownership stays with `stream`, which closes the file on return.
        if (writer == nullptr)
        {
            error = "could not create ONNX Runtime stem output WAV writer";
            return false;
        }
        stream.release(); // the writer owns it now
        // The writer stores 32-bit float samples as given: no clipping.
        if (! writer->writeFromFloatArrays (planes.data(), channels, frames))
        {
            error = "could not write ONNX Runtime stem output WAV";
            return false;
        }
        // Released before the size check below: a short stem may still sit
        // wholly in the stream's buffer until then.
    }
    if (! file.existsAsFile() || file.getSize() <= 0)
    {
        error = "ONNX Runtime stem output WAV was not written";
        return false;
    }
    return true;
}

bool publishStemOutputs (const std::vector<OnnxRuntimeStemOutputTensor>& stems, int sampleRate,
                         const juce::File& target, juce::String& error)
{
    error.clear();
    if (! target.createDirectory())
    {
        error = "could not create ONNX Runtime stem output directory";
        return false;
    }
    if (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
    {
        error = "ONNX Runtime stem staging directory is not empty";
        return false;
    }
    // A sibling shares the target's parent, so the final move can be a rename, and the unique
    // suffix keeps separate runs apart.
    const auto temporary = target.getSiblingFile (target.getFileName() + ".ort-write-"
                                                  + juce::Uuid().toString().toLowerCase());
    if (temporary.exists() || ! temporary.createDirectory())
    {
        error = "could not create ONNX Runtime stem temporary output directory";
        return false;
    }
    for (const auto& stem : stems)
    {
        // A stem name comes from the model: it names a file inside the
        // folder and nothing else.
        if (stem.name.isEmpty() || stem.name.containsAnyOf ("/\\") || stem.name == "." || stem.name == "..")
        {
            temporary.deleteRecursively (false);
            error = "could not create ONNX Runtime stem output WAV";
            return false;
        }
        if (! writeStemWav (temporary.getChildFile (stem.name + ".wav"), stem, sampleRate, error))
        {
            temporary.deleteRecursively (false);
            return false;
        }
    }
    // deleteFile removes a folder only while it is empty, so files that arrived since the check
    // above stop the publish instead of being lost.
    if (! target.deleteFile())
    {
        temporary.deleteRecursively (false);
        error = "could not replace empty ONNX Runtime stem staging directory";
        return false;
    }
    // The target is already gone at this point, so a failed move has to recreate it to leave the
    // caller the empty folder it had.
    if (! temporary.moveFileTo (target))
    {
        temporary.deleteRecursively (false);
        target.createDirectory();
        error = "could not publish complete ONNX Runtime stem staging directory";
        return false;
    }
    return true;
}

} // namespace tarvelo
