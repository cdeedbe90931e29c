// The planner host's file decoder over real WAV files, against ffmpeg's
// samples: equal rates are bit-identical, other rates are the linear
// interpolation of the source frames, channels are mapped, chunking does not
// change the output and a region past the file's end holds the last sample.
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

// The test's own resampling oracle: source frame positions p x ratio,
// linear between neighbours, the last frame held past the end.
std::vector<float> interpolate (const std::vector<float>& source, int sourceChannels, double ratio, std::int64_t start,
                                std::int64_t frames, int outChannels)
{
    const auto sourceFrames = (std::int64_t) source.size() / sourceChannels;
    auto at = [&] (std::int64_t frame, int channel) {
        return source[(std::size_t) (std::min (frame, sourceFrames - 1) * sourceChannels + channel)];
    };
    std::vector<float> out;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const double u = (double) (start + i) * ratio;
        const auto v = (std::int64_t) u;
        const auto t = (float) (u - (double) v);
        for (int j = 0; j < outChannels; ++j)
        {
            const int c = sourceChannels == outChannels ? j : (sourceChannels == 1 ? 0 : std::min (j, sourceChannels - 1));
            const auto a = at (v, c), b = at (v + 1, c);
            out.push_back (a + (b - a) * t);
        }
    }
    return out;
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

TEST_F (FileDecoderTest, MonoAt44100BecomesInterpolatedStereoAt48000)
{
    const auto wav = dir.file ("s44.wav");
    ASSERT_TRUE (soxSweep (wav, 44100, 1, 2.0));
    factory.registerFile (1, wav);
    const auto source = oracleSamples (wav, 1);
    ASSERT_EQ (source.size(), 88200u);

    const auto out = decode (1, 0, 96000, 4800);
    const auto expected = interpolate (source, 1, 44100.0 / 48000.0, 0, 96000, 2);
    ASSERT_EQ (out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], expected[i], 1.0e-6f) << "at sample " << i;
    for (std::size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ (out[i], out[i + 1]);
}

TEST_F (FileDecoderTest, ChannelsAreMappedOntoTheHostLayout)
{
    struct Case
    {
        int sourceChannels, outChannels;
        std::vector<int> sourceOf; // the source channel of each output channel
    };
    const Case cases[] = { { 6, 2, { 0, 1 } }, { 2, 4, { 0, 1, 1, 1 } }, { 1, 2, { 0, 0 } } };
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
                ASSERT_EQ (out[f * (std::size_t) c.outChannels + (std::size_t) j],
                           source[f * (std::size_t) c.sourceChannels + (std::size_t) c.sourceOf[(std::size_t) j]])
                    << "frame " << f << " channel " << j;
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

    // Chunks of up to 8192 frames fit the carry buffer reserved at the open.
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
