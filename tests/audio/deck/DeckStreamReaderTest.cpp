#include "audio/decode/DeckStreamReader.h"
#include "audio/decode/LongAudioStream.h"

#include "support/SoxFixtures.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
bool waitForState (const DeckStreamReader& reader, std::int64_t key, DeckReaderState state)
{
    return waitUntil ([&] {
        const auto status = reader.statusCopy();
        return status.sessionKey == key && status.state == state;
    });
}

bool windowResident (const DeckStreamReader& reader, std::int64_t from, int chunks)
{
    const auto resident = reader.residentChunks();
    for (int i = 0; i < chunks; ++i)
    {
        const auto start = from + 4096 * i;
        if (std::none_of (resident.begin(), resident.end(), [start] (const auto& c) { return c.start == start; }))
            return false;
    }
    return true;
}
} // namespace

TEST (DeckStreamReaderTest, FirstWindowOfAShortFileIsThreeChunks)
{
    TempDir dir;
    const auto file = dir.file ("short.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, 10000, 440.0));
    const auto frames = soxiFrames (file);
    ASSERT_EQ (frames, 10000);

    DeckStreamReader reader;
    reader.start ({ 3, file, 0, 0 });
    ASSERT_TRUE (waitForState (reader, 3, DeckReaderState::Ready));

    const auto status = reader.statusCopy();
    EXPECT_EQ (status.totalFrames, frames);
    EXPECT_DOUBLE_EQ (status.sampleRate, 48000.0);
    EXPECT_EQ (status.channels, 2);
    EXPECT_TRUE (status.errorText.isEmpty());

    const auto chunks = reader.residentChunks();
    ASSERT_EQ (chunks.size(), 3u);
    EXPECT_EQ (chunks[0].start, 0);
    EXPECT_EQ (chunks[0].count, 4096);
    EXPECT_EQ (chunks[1].start, 4096);
    EXPECT_EQ (chunks[1].count, 4096);
    EXPECT_EQ (chunks[2].start, 8192);
    EXPECT_EQ (chunks[2].count, 1808);
}

TEST (DeckStreamReaderTest, DemandFillsTheWindowFromItsChunkStart)
{
    TempDir dir;
    const auto file = dir.file ("long.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, 200000, 440.0));

    DeckStreamReader reader;
    reader.start ({ 9, file, 0, 0 });
    ASSERT_TRUE (waitForState (reader, 9, DeckReaderState::Ready));
    EXPECT_TRUE (windowResident (reader, 0, 8));

    reader.requestRefill (8, 50000); // not the current load: ignored
    EXPECT_EQ (reader.pendingDemandFrame(), 0);

    reader.requestRefill (9, 100000);
    EXPECT_EQ (reader.pendingDemandFrame(), 100000);
    ASSERT_TRUE (waitUntil ([&] { return windowResident (reader, 98304, 8); }));

    // The cache holds two windows: the first one is still there beside it.
    const auto chunks = reader.residentChunks();
    EXPECT_EQ (chunks.size(), 16u);
    EXPECT_TRUE (windowResident (reader, 0, 8));
    EXPECT_EQ (chunks.back().start, 98304 + 7 * 4096);
}

TEST (DeckStreamReaderTest, ASeekWindowFillsBesideThePlayedOneAndSaysWhenItIsIn)
{
    TempDir dir;
    const auto file = dir.file ("long.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, 400000, 440.0));

    DeckStreamReader reader;
    reader.start ({ 4, file, 0, 0 });
    ASSERT_TRUE (waitForState (reader, 4, DeckReaderState::Ready));
    EXPECT_EQ (reader.seekWindowFilledAt(), -1);

    // Played at 20,000 while a seek to 300,000 is filled: both windows end
    // up resident, and neither was evicted for the other.
    reader.requestRefill (4, 20000);
    reader.requestSeekWindow (3, 300000); // not the current load: ignored
    reader.requestSeekWindow (4, 300000);
    ASSERT_TRUE (waitUntil ([&] { return reader.seekWindowFilledAt() == 300000; }));
    EXPECT_TRUE (windowResident (reader, 299008, 8)) << "the target's window, from its chunk start";
    EXPECT_TRUE (waitUntil ([&] { return windowResident (reader, 16384, 8); })) << "the played window";

    // The played position moves on while another seek fills: the played
    // window follows it.
    reader.requestSeekWindow (4, 200000);
    // The old target's mark goes with the request; the reader may already
    // have filled the new one (a buffered WAV read is quick).
    const auto markAfterRequest = reader.seekWindowFilledAt();
    EXPECT_TRUE (markAfterRequest == -1 || markAfterRequest == 200000) << markAfterRequest;
    reader.requestRefill (4, 40000);
    ASSERT_TRUE (waitUntil ([&] { return reader.seekWindowFilledAt() == 200000; }));
    EXPECT_TRUE (windowResident (reader, 196608, 8));
    EXPECT_TRUE (waitUntil ([&] { return windowResident (reader, 36864, 8); }));

    // Closed: nothing is loaded any more.
    reader.close();
    EXPECT_EQ (reader.statusCopy().state, DeckReaderState::Idle);
    EXPECT_EQ (reader.statusCopy().sessionKey, 0);
    EXPECT_TRUE (reader.residentChunks().empty());
    EXPECT_EQ (reader.seekWindowFilledAt(), -1);
}

TEST (DeckStreamReaderTest, MissingFileFailsWithItsPathAndOneLogLine)
{
    TempDir dir;
    const auto missing = dir.file ("gone.wav");
    CapturingLogger log;

    DeckStreamReader reader;
    reader.start ({ 5, missing, 0, 0 });
    ASSERT_TRUE (waitForState (reader, 5, DeckReaderState::Failed));

    const auto status = reader.statusCopy();
    const auto text = "Could not open long-audio stream: " + missing.getFullPathName();
    EXPECT_EQ (status.errorText, text);
    EXPECT_EQ (status.totalFrames, 0);
    EXPECT_TRUE (reader.residentChunks().empty());
    EXPECT_TRUE (log.contains ("[deck.reader] Error latched (load, pre-Ready) gen=5 error=\"" + text + "\""))
        << log.lines().joinIntoString ("\n");
}

// The file's own decoder, except that every read from `failFrom` on fails.
class DeckReaderTailFailingSession final : public stream::LongAudioStreamDecodeSession
{
public:
    DeckReaderTailFailingSession (std::unique_ptr<stream::LongAudioStreamDecodeSession> decoder, std::int64_t from)
        : inner (std::move (decoder)), failFrom (from)
    {
    }

    DecodedAudioFile read (std::int64_t startFrame, std::int32_t frameCount) override
    {
        if (startFrame < failFrom)
            return inner->read (startFrame, frameCount);
        DecodedAudioFile failed;
        failed.error = "test decoder failure";
        return failed;
    }

private:
    std::unique_ptr<stream::LongAudioStreamDecodeSession> inner;
    const std::int64_t failFrom;
};

// 10,000 frames in chunks of 4096 + 4096 + 1808: a last chunk that cannot
// be decoded plays as silence and the track stays Ready; a failure before
// it fails the track with the frame in its text and one log line.
TEST (DeckStreamReaderTest, AFailedLastChunkIsSilenceAndAnEarlierOneFailsTheTrack)
{
    TempDir dir;
    const auto file = dir.file ("tail.wav");
    ASSERT_TRUE (soxSine (file, 48000.0, 10000, 440.0));
    const auto peakOf = [] (const DeckStreamReader& reader, std::int64_t key, std::int64_t start, int count) {
        juce::AudioBuffer<float> out (2, count);
        out.clear();
        const auto read = reader.getCache().read ((std::uint64_t) key, { start, count }, out, 0);
        return read.complete ? out.getMagnitude (0, count) : -1.0f;
    };

    for (const std::int64_t failFrom : { (std::int64_t) 8192, (std::int64_t) 4096 })
    {
        SCOPED_TRACE ("reads fail from frame " + juce::String (failFrom));
        CapturingLogger log;
        DeckStreamReader reader;
        reader.setSessionWrapperForTesting ([failFrom] (std::unique_ptr<stream::LongAudioStreamDecodeSession> session) {
            return std::make_unique<DeckReaderTailFailingSession> (std::move (session), failFrom);
        });
        const std::int64_t key = 20 + failFrom;
        reader.start ({ key, file, 0, 0 });
        if (failFrom == 8192)
        {
            ASSERT_TRUE (waitForState (reader, key, DeckReaderState::Ready));
            const auto chunks = reader.residentChunks();
            ASSERT_EQ (chunks.size(), 3u);
            EXPECT_EQ (chunks[2].start, 8192);
            EXPECT_EQ (chunks[2].count, 1808);
            EXPECT_GT (peakOf (reader, key, 4096, 4096), 0.4f);
            EXPECT_EQ (peakOf (reader, key, 8192, 1808), 0.0f) << "the undecodable tail is silence";
            EXPECT_TRUE (reader.statusCopy().errorText.isEmpty());
            EXPECT_FALSE (log.contains ("[deck.reader] Error latched"));
        }
        else
        {
            ASSERT_TRUE (waitForState (reader, key, DeckReaderState::Failed));
            const juce::String text ("test decoder failure [frame 4096/10000]");
            EXPECT_EQ (reader.statusCopy().errorText, text);
            EXPECT_TRUE (log.contains ("[deck.reader] Error latched (load, pre-Ready) gen=" + juce::String (key)
                                       + " error=\"" + text + "\""))
                << log.lines().joinIntoString ("\n");
        }
    }
}

// Opens a FIFO for writing again and again once started, so that a reader
// blocked in opening it goes on (it then sees an empty file).
class FifoReleaser final
{
public:
    explicit FifoReleaser (juce::File f) : fifo (std::move (f)) {}
    ~FifoReleaser()
    {
        done = true;
        if (thread.joinable())
            thread.join();
    }

    void start()
    {
        thread = std::thread ([this] {
            while (! done)
            {
                const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close (fd);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }

private:
    juce::File fifo;
    std::atomic<bool> done { false };
    std::thread thread;
};

TEST (DeckStreamReaderTest, StartDuringASlowOpenDoesNotWaitForIt)
{
    TempDir dir;
    const auto fifo = dir.file ("slow.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto file = dir.file ("next.wav");
    ASSERT_TRUE (soxSine (file, 44100.0, 30000, 880.0));

    FifoReleaser releaser (fifo); // outlives the reader, whose destructor joins the blocked worker
    DeckStreamReader reader;
    // The first worker's open blocks until someone opens the FIFO for writing.
    reader.start ({ 1, fifo, 0, 0 });

    std::atomic<bool> returned { false };
    std::thread loader ([&] {
        reader.start ({ 2, file, 0, 0 });
        returned = true;
    });
    const bool startReturned = waitUntil ([&] { return returned.load(); });
    releaser.start();
    loader.join();
    ASSERT_TRUE (startReturned) << "start waited for the blocked open of the previous file";

    ASSERT_TRUE (waitForState (reader, 2, DeckReaderState::Ready));
    EXPECT_EQ (reader.statusCopy().totalFrames, 30000);
    EXPECT_DOUBLE_EQ (reader.statusCopy().sampleRate, 44100.0);

    // Another load joins the first worker once it has ended; the stale
    // worker never wrote its failure over the newer status.
    reader.start ({ 3, file, 0, 0 });
    ASSERT_TRUE (waitForState (reader, 3, DeckReaderState::Ready));
    EXPECT_TRUE (reader.statusCopy().errorText.isEmpty());
}
