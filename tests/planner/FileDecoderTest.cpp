// The planner host's file decoder over real WAV files, against ffmpeg's
// samples: equal rates are bit-identical, other rates go through the
// windowed-sinc converter (no images, a region's frames the same wherever
// it starts), channels are mapped, chunking does not change the output and
// a region past the file's end holds the last sample.
#include "planner/PlannerFaultLog.h"
#include "planner/ShadowAudioFileReaderFactory.h"
#include "planner/host/FileDecoderService.h"

#include "HostTestSupport.h"

#include <cmath>

namespace tarvelo::test
{
namespace
{

class FileDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveHostFixtureTools())
            GTEST_SKIP() << "sox, ffmpeg and sqlite3 are needed";
    }

    // Reads the region in chunks of `chunk` frames until the session ends.
    std::vector<float> decode (std::uint64_t mediaId, std::int64_t start, std::int64_t frames, std::int64_t chunk,
                               int channels = 2)
    {
        host::FileDecoderService decoder (factory, hostRate, channels);
        auto session = decoder.openRegion (mediaId, start, frames);
        EXPECT_NE (session, nullptr);
        std::vector<float> out;
        if (session == nullptr)
            return out;
        std::vector<float> buffer ((std::size_t) (chunk * channels));
        for (;;)
        {
            const auto n = session->read (buffer.data(), chunk);
            EXPECT_GE (n, 0);
            if (n <= 0)
                break;
            out.insert (out.end(), buffer.begin(), buffer.begin() + n * channels);
        }
        return out;
    }

    TempDir dir;
    PlannerFaultLog faults;
    ShadowAudioFileReaderFactory factory { faults };
    double hostRate = 48000.0;
};

// The level of one frequency in one channel of interleaved frames, in dB
// against full scale: a Hann-windowed single-bin DFT.
double toneLevelDb (const std::vector<float>& frames, int channels, int channel, double frequency, double rate)
{
    const auto n = frames.size() / (std::size_t) channels;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (n - 1));
        const double x = frames[i * (std::size_t) channels + (std::size_t) channel] * w;
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate;
        re += x * std::cos (phase);
        im -= x * std::sin (phase);
        windowSum += w;
    }
    return 20.0 * std::log10 (std::max (1.0e-12, 2.0 * std::sqrt (re * re + im * im) / windowSum));
}

TEST_F (FileDecoderTest, EqualRatesGiveTheFileSamplesBitForBit)
{
    const auto wav = dir.file ("s48.wav");
    ASSERT_TRUE (soxSweep (wav, 48000, 2, 2.0));
    factory.registerFile (1, wav);
    const auto oracle = oracleSamples (wav, 2);
    ASSERT_EQ (oracle.size(), 96000u * 2);

    EXPECT_EQ (decode (1, 0, 96000, 4800), oracle);
    // A region from the middle.
    const auto part = decode (1, 12345, 20000, 4096);
    EXPECT_EQ (part, std::vector<float> (oracle.begin() + 12345 * 2, oracle.begin() + (12345 + 20000) * 2));
}

TEST_F (FileDecoderTest, A15kHzToneAt44100HasNoImagesAt48000)
{
    // Linear interpolation folds the tone's image at 44100 - 15000 Hz back
    // to 48000 - 29100 = 18900 Hz, about 12 dB down; the converter keeps it
    // below -90 dB. Mono feeds both channels alike.
    const auto wav = dir.file ("tone44.wav");
    ASSERT_TRUE (writeWav (wav, 44100, 1, 88200, [] (int, juce::int64 frame) {
        return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 15000.0 * (double) frame / 44100.0);
    }));
    factory.registerFile (1, wav);
    host::FileDecoderService decoder (factory, hostRate, 2);
    auto session = decoder.openRegion (1, 0, 96000);
    ASSERT_NE (session, nullptr);
    EXPECT_TRUE (static_cast<host::FileDecoderService::Session&> (*session).resamples());

    const auto out = decode (1, 0, 96000, 4800);
    ASSERT_EQ (out.size(), 96000u * 2);
    // The middle second, away from the file's edges.
    const std::vector<float> middle (out.begin() + 24000 * 2, out.begin() + 72000 * 2);
    const auto tone = toneLevelDb (middle, 2, 0, 15000.0, 48000.0);
    EXPECT_NEAR (tone, 20.0 * std::log10 (0.5), 0.2);
    for (const double image : { 18900.0, 11100.0 })
        EXPECT_LT (toneLevelDb (middle, 2, 0, image, 48000.0) - tone, -90.0) << image << " Hz";
    for (std::size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ (out[i], out[i + 1]);
}

TEST_F (FileDecoderTest, AResampledRegionHasTheFramesOfTheWholeDecodeWhereverItStarts)
{
    const auto wav = dir.file ("sweep44.wav");
    ASSERT_TRUE (soxSweep (wav, 44100, 2, 2.0));
    factory.registerFile (1, wav);
    const auto whole = decode (1, 0, 96000, 4096);
    ASSERT_EQ (whole.size(), 96000u * 2);
    // Starts on and off the rate ratio's 160-frame cycle, near the file's start too.
    for (const std::int64_t start : { 0, 7, 100, 160, 12345, 48000 })
    {
        SCOPED_TRACE (start);
        const auto part = decode (1, start, 20000, 3000);
        ASSERT_EQ (part.size(), 20000u * 2);
        for (std::size_t i = 0; i < part.size(); ++i)
            ASSERT_NEAR (part[i], whole[(std::size_t) start * 2 + i], 1.0e-5f) << "at sample " << i;
    }
}

TEST_F (FileDecoderTest, ChannelsAreMappedOntoTheHostLayout)
{
    struct Case
    {
        int sourceChannels, outChannels;
        std::vector<std::vector<float>> gains; // of each source channel, for each output channel
    };
    // Six channels are a 5.1 file (as writeWav lays them out): the reader
    // hands out its stereo downmix, which the service maps as any stereo.
    constexpr float h = 0.70710678f;
    const Case cases[] = { { 6, 2, { { 1, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h } } },
                           { 2, 4, { { 1, 0 }, { 0, 1 }, { 0, 1 }, { 0, 1 } } },
                           { 1, 2, { { 1 }, { 1 } } } };
    std::uint64_t mediaId = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sourceChannels) + " -> " + std::to_string (c.outChannels));
        const auto wav = dir.file ("ch" + juce::String (c.sourceChannels) + ".wav");
        // Every channel its own tone, so a wrong mapping shows.
        ASSERT_TRUE (writeWav (wav, 48000, c.sourceChannels, 9000, [] (int channel, juce::int64 frame) {
            return 0.1f * (float) (channel + 1) * (float) std::sin ((double) frame * 0.01 * (channel + 1));
        }));
        factory.registerFile (++mediaId, wav);
        const auto source = oracleSamples (wav, c.sourceChannels);
        ASSERT_EQ (source.size(), 9000u * (std::size_t) c.sourceChannels);
        const auto out = decode (mediaId, 0, 9000, 4096, c.outChannels);
        ASSERT_EQ (out.size(), 9000u * (std::size_t) c.outChannels);
        for (std::size_t f = 0; f < 9000; ++f)
            for (int j = 0; j < c.outChannels; ++j)
            {
                float expected = 0.0f;
                for (int k = 0; k < c.sourceChannels; ++k)
                    expected += c.gains[(std::size_t) j][(std::size_t) k] * source[f * (std::size_t) c.sourceChannels + (std::size_t) k];
                ASSERT_NEAR (out[f * (std::size_t) c.outChannels + (std::size_t) j], expected, 1.0e-6f)
                    << "frame " << f << " channel " << j;
            }
    }
}

TEST_F (FileDecoderTest, ChunkSizeDoesNotChangeTheOutput)
{
    const auto wav = dir.file ("chunks.wav");
    ASSERT_TRUE (soxSweep (wav, 44100, 2, 1.0));
    factory.registerFile (1, wav);
    // A region inside the file, resampled.
    const auto reference = decode (1, 1000, 40000, 10000);
    ASSERT_EQ (reference.size(), 80000u);
    for (const std::int64_t chunk : { 1, 4095, 8192 })
    {
        SCOPED_TRACE (chunk);
        EXPECT_EQ (decode (1, 1000, 40000, chunk), reference);
    }

    // Chunks of up to 8192 frames fit the carry buffer reserved at the open
    // (the interpolation kept for rates that are not whole numbers).
    host::FileDecoderService decoder (factory, hostRate, 2);
    auto session = decoder.openRegion (1, 0, 40000);
    ASSERT_NE (session, nullptr);
    auto& fileSession = static_cast<host::FileDecoderService::Session&> (*session);
    const auto reserved = fileSession.carryCapacityFrames();
    EXPECT_GE (reserved, (std::size_t) (44100.0 / 48000.0 * 8192) + 4);
    std::vector<float> buffer (8192 * 2);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ (session->read (buffer.data(), 8192), 8192);
    EXPECT_EQ (fileSession.carryCapacityFrames(), reserved);
}

TEST_F (FileDecoderTest, PastTheEndTheLastSampleIsHeldThenTheRegionEnds)
{
    const auto wav = dir.file ("short.wav");
    ASSERT_TRUE (writeWav (wav, 48000, 1, 1000, [] (int, juce::int64 f) { return (float) (f + 1) / 4096.0f; }));
    factory.registerFile (1, wav);
    host::FileDecoderService decoder (factory, hostRate, 2);
    auto session = decoder.openRegion (1, 900, 500); // 400 frames past the end
    ASSERT_NE (session, nullptr);
    std::vector<float> out (300 * 2, -1.0f);
    ASSERT_EQ (session->read (out.data(), 300), 300);
    for (int i = 0; i < 300; ++i)
    {
        const auto expected = (float) (std::min (900 + i, 999) + 1) / 4096.0f;
        ASSERT_EQ (out[(std::size_t) i * 2], expected) << "frame " << i;
        ASSERT_EQ (out[(std::size_t) i * 2 + 1], expected) << "frame " << i;
    }
    EXPECT_EQ (session->read (out.data(), 300), 0);
    EXPECT_EQ (session->read (out.data(), 300), 0);
}

// A reader that claims no channels, and one that fails after a while.
class OddReader final : public host::IAudioFileReader
{
public:
    OddReader (int channelCount, int readsBeforeFailing) : channels (channelCount), reads (readsBeforeFailing) {}
    double sampleRate() override { return 48000.0; }
    std::int32_t numChannels() override { return channels; }
    std::int64_t lengthInFrames() override { return 1000000; }
    std::int64_t read (float* destination, std::int64_t, std::int64_t frames) override
    {
        if (reads-- <= 0)
            return -1;
        std::fill (destination, destination + frames * std::max (1, channels), 0.25f);
        return frames;
    }

private:
    int channels;
    int reads;
};

class OddFactory final : public host::IAudioFileReaderFactory
{
public:
    std::unique_ptr<host::IAudioFileReader> createReader (std::uint64_t mediaId) override
    {
        return std::make_unique<OddReader> (mediaId == 0 ? 0 : 1, 2);
    }
};

TEST (FileDecoderServiceTest, RefusesReadersWithoutChannelsAndFailsWithTheReader)
{
    OddFactory factory;
    const double rate = 48000.0;
    host::FileDecoderService decoder (factory, rate, 2);
    EXPECT_EQ (decoder.openRegion (0, 0, 100), nullptr);

    auto session = decoder.openRegion (1, 0, 100000);
    ASSERT_NE (session, nullptr);
    std::vector<float> out (1000 * 2);
    EXPECT_EQ (session->read (out.data(), 1000), 1000);
    EXPECT_EQ (session->read (out.data(), 1000), 1000);
    EXPECT_EQ (session->read (out.data(), 1000), -1);

    const double noRate = 0.0;
    host::FileDecoderService withoutRate (factory, noRate, 2);
    EXPECT_EQ (withoutRate.openRegion (1, 0, 100), nullptr);
}

} // namespace
} // namespace tarvelo::test
