#pragma once

// Helpers for the decoding tests: encoded fixtures made with ffmpeg, and
// ffprobe queries used as the reference.

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace tarvelo::test
{

// One field of the first audio stream as ffprobe reports it ("duration_ts", "time_base", …).
inline juce::String ffprobeStreamField (const juce::File& file, const std::string& field)
{
    const auto r = runCommand ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=" + field, "-of", "default=nw=1:nk=1", file.getFullPathName().toStdString() },
                               false);
    return juce::String (r.output).trim();
}

// Encodes a generated WAV to `output` with ffmpeg (the extension picks the
// container; extra arguments go before the output name).
inline bool encodeWithFfmpeg (const juce::File& output, double rate, int channels, juce::int64 frames,
                              const SampleGenerator& gen, const std::vector<std::string>& args)
{
    const auto wav = output.getSiblingFile (output.getFileNameWithoutExtension() + "-source.wav");
    return writeWav (wav, rate, channels, frames, gen) && ffmpegConvert (wav, output, args);
}

// A file stream that counts how often it is repositioned.
class CountingFileStream final : public juce::InputStream
{
public:
    explicit CountingFileStream (const juce::File& file) : inner (file) {}
    juce::int64 getTotalLength() override { return inner.getTotalLength(); }
    bool isExhausted() override { return inner.isExhausted(); }
    int read (void* dest, int bytes) override { return inner.read (dest, bytes); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 position) override
    {
        if (position != inner.getPosition())
            ++moves;
        return inner.setPosition (position);
    }

    std::atomic<int> moves { 0 };

private:
    juce::FileInputStream inner;
};

} // namespace tarvelo::test
