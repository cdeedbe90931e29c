#include "platform/FfmpegAudioSource.h"
#include "platform/FfmpegLibrary.h"
#include "platform/FfmpegResampler.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tarvelo::platform;
using namespace tarvelo::test;

namespace
{
// A memory stream that cannot tell its length (a network-like source).
class UnknownLengthStream final : public juce::InputStream
{
public:
    explicit UnknownLengthStream (const juce::MemoryBlock& data) : inner (data, false) {}
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return inner.isExhausted(); }
    int read (void* dest, int bytes) override { return inner.read (dest, bytes); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }

private:
    juce::MemoryInputStream inner;
};

juce::int64 countFrames (FfmpegAudioSource& source)
{
    juce::int64 frames = 0;
    for (;;)
    {
        const auto block = source.readNext();
        if (block.status != DecodedBlock::Status::audio)
        {
            EXPECT_EQ (block.status, DecodedBlock::Status::endOfStream);
            return frames;
        }
        frames += block.frames;
    }
}
// Every sample of the source, interleaved, from its planes or its
// interleaved float blocks; `asPlanes` tells which the blocks were.
std::vector<float> decodeAll (FfmpegAudioSource& source, bool& asPlanes)
{
    const int channels = source.format().channels;
    std::vector<float> samples;
    for (;;)
    {
        const auto block = source.readNext();
        if (block.status != DecodedBlock::Status::audio)
        {
            EXPECT_EQ (block.status, DecodedBlock::Status::endOfStream);
            return samples;
        }
        asPlanes = block.planes != nullptr;
        const auto* interleaved = reinterpret_cast<const float*> (block.data);
        for (int i = 0; i < block.frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples.push_back (block.planes != nullptr ? block.planes[c][i]
                                                           : interleaved[(size_t) i * (size_t) channels + (size_t) c]);
    }
}
} // namespace

// The layer reads through any juce::InputStream: memory, and a stream whose
// length is unknown; the duration and format come from the container.
TEST (FfmpegAudioSourceTest, DecodesFromAnyInputStream)
{
    TempDir dir;
    const auto wav = dir.file ("src.wav");
    const auto m4a = dir.file ("clip.m4a");
    ASSERT_TRUE (writeWav (wav, 32000.0, 1, 64000, sine (440.0, 32000.0)));
    ASSERT_TRUE (ffmpegConvert (wav, m4a, { "-c:a", "aac", "-movflags", "+faststart" }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (m4a.loadFileAsData (bytes));

    juce::MemoryInputStream memory (bytes, false);
    auto source = FfmpegAudioSource::open (memory, {});
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->format().channels, 1);
    EXPECT_EQ (source->format().sampleRate, 32000);
    EXPECT_EQ (source->format().bytesPerFrame, 4);
    EXPECT_EQ (source->durationFrames(), 64000);
    EXPECT_EQ (source->durationHundredNs(), 20000000);
    EXPECT_FALSE (source->durationIsEstimate());
    EXPECT_NEAR ((double) countFrames (*source), 64000.0, 1024.0);

    UnknownLengthStream unknown (bytes);
    auto streamed = FfmpegAudioSource::open (unknown, { false, true });
    ASSERT_NE (streamed, nullptr);
    EXPECT_EQ (streamed->format().sampleFormat, DecodedSampleFormat::int16);
    EXPECT_GE (countFrames (*streamed), 64000) << "every coded frame, priming included";

    juce::MemoryInputStream junk ("definitely not media", 20, false);
    EXPECT_EQ (FfmpegAudioSource::open (junk, {}), nullptr);
}

// FFmpeg's libraries (and the hundred-odd they bring) are opened at the
// first call into them, not when the process starts: a process that never
// decodes through FFmpeg starts without them, and one that only resamples
// opens libavutil and libswresample alone.
TEST (FfmpegAudioSourceTest, TheLibrariesOpenAtTheFirstCallAndResamplingOpensNoCodecs)
{
    const auto mapped = [] (const char* library) {
        return juce::File ("/proc/self/maps").loadFileAsString().contains (library);
    };
    if (mapped ("libswresample.so") || mapped ("libavcodec.so"))
        GTEST_SKIP() << "an earlier test in this process called into FFmpeg";

    TempDir dir;
    const auto wav = dir.file ("src.wav");
    const auto m4a = dir.file ("clip.m4a");
    ASSERT_TRUE (writeWav (wav, 48000.0, 2, 4800, sine (440.0, 48000.0)));
    ASSERT_TRUE (ffmpegConvert (wav, m4a, { "-c:a", "aac" }));
    EXPECT_FALSE (mapped ("libswresample.so"));

    {
        auto resampler = FfmpegResampler::create (2, 44100, 48000);
        ASSERT_NE (resampler, nullptr);
        std::vector<float> left (4410, 0.25f), right (4410, -0.25f), outLeft (8192), outRight (8192);
        const float* in[] { left.data(), right.data() };
        float* out[] { outLeft.data(), outRight.data() };
        EXPECT_GT (resampler->process (in, 4410, out, 8192), 0);
    }
    EXPECT_TRUE (mapped ("libswresample.so"));
    EXPECT_FALSE (mapped ("libavcodec.so"));
    EXPECT_FALSE (mapped ("libavformat.so"));

    juce::FileInputStream input (m4a);
    auto source = FfmpegAudioSource::open (input, {});
    ASSERT_NE (source, nullptr);
    EXPECT_TRUE (mapped ("libavcodec.so"));
    EXPECT_TRUE (mapped ("libavformat.so"));
    std::string error;
    EXPECT_TRUE (ffmpegLibrariesAvailable (&error)) << error;
    EXPECT_GT (countFrames (*source), 0);
}

// The decoders write their frames into the layer's own buffers, one per
// frame for all its planes: planar float of one, two and six channels (AAC,
// MP3) comes out as planes, interleaved 16-bit PCM through the conversion,
// and every sample is the one FFmpeg's own decode of the file gives.
TEST (FfmpegAudioSourceTest, EveryLayoutDecodesAsFfmpegDecodesIt)
{
    struct Case
    {
        const char* name;
        int channels;
        std::vector<std::string> encoding;
        bool planes;
    };
    const Case cases[] = {
        { "mono.m4a", 1, { "-c:a", "aac" }, true },
        { "surround.m4a", 6, { "-c:a", "aac" }, true },
        { "stereo.mp3", 2, { "-c:a", "libmp3lame" }, true },
        { "stereo.wav", 2, { "-c:a", "pcm_s16le" }, false },
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto wav = dir.file ("source-" + juce::String (c.channels) + ".wav");
        if (! wav.existsAsFile())
        {
            ASSERT_TRUE (writeWav (wav, 44100.0, c.channels, 30011, [] (int ch, juce::int64 i) {
                return 0.3f * (float) std::sin (0.011 * (double) i * (ch + 1)) + whiteNoise (0.05f, 7) (ch, i);
            }));
        }
        const auto file = dir.file (c.name);
        ASSERT_TRUE (ffmpegConvert (wav, file, c.encoding));

        juce::FileInputStream input (file);
        ASSERT_TRUE (input.openedOk());
        FfmpegAudioSource::Options options;
        options.planarFloat = true;
        auto source = FfmpegAudioSource::open (input, options);
        ASSERT_NE (source, nullptr);
        ASSERT_EQ (source->format().channels, c.channels);

        bool asPlanes = false;
        const auto decoded = decodeAll (*source, asPlanes);
        EXPECT_EQ (asPlanes, c.planes);
        const auto reference = ffmpegDecodeF32 (file, c.channels);
        ASSERT_FALSE (reference.empty());
        ASSERT_EQ (decoded.size(), reference.size());
        float worst = 0.0f;
        for (size_t i = 0; i < decoded.size(); ++i)
            worst = std::max (worst, std::abs (decoded[i] - reference[i]));
        EXPECT_EQ (worst, 0.0f);
    }
}
