// A file cut short on disk while it is streamed, through the real stream
// classes: the deck's decoding session and reader, and a cue pad's head
// continuation. Each reads a WAV the test wrote and then truncated behind
// the reader's back. What they deliver is the file's own audio up to the
// cut and nothing after it (JUCE's WAV reader fills the bytes it could not
// read with zeros: full-scale DC for unsigned 8-bit, silence for 16-bit),
// the read past the cut fails, and the fault reaches the program's report
// with the file's name. One row per sample format.
#include "audio/cache/HeadContinuation.h"
#include "audio/decode/DeckStreamReader.h"
#include "audio/decode/LongAudioStream.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double fileRate = 8000.0;
// Far longer than the bytes a reader's input buffer holds: the frames after
// the cut are read from the file only after it was cut.
constexpr juce::int64 fileFrames = 400000; // 50 seconds
constexpr juce::int64 cutFrames = 200000;  // what the file holds after the cut
constexpr double toneHz = 440.0;

struct CutFormat
{
    const char* name;
    int bits;
    float tolerance; // of a read-back sample against the written one
};
const CutFormat cutFormats[] { { "eight_bit", 8, 0.02f }, { "sixteen_bit", 16, 0.001f } };

float written (juce::int64 frame)
{
    return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * (double) frame / fileRate);
}

class StreamedFileCutTest : public ::testing::TestWithParam<CutFormat>
{
protected:
    void SetUp() override
    {
        file = dir.file (juce::String ("tone-") + GetParam().name + ".wav");
        ASSERT_TRUE (writeWav (file, fileRate, 1, fileFrames, sine (toneHz, fileRate, 0.5f), GetParam().bits));
        const juce::int64 frameBytes = GetParam().bits / 8;
        const auto dataOffset = file.getSize() - fileFrames * frameBytes;
        ASSERT_GT (dataOffset, 0);
        cutSize = dataOffset + cutFrames * frameBytes;
        setStreamedFileFaultHandler ([this] (const juce::File& f, const juce::String& why)
        {
            const std::lock_guard guard (reportLock);
            reports.push_back ({ f, why });
        });
    }

    void TearDown() override { setStreamedFileFaultHandler ({}); }

    void cut() const { ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) cutSize), 0); }

    // The reports that named the file and said it is shorter than it was.
    int cutReports()
    {
        const std::lock_guard guard (reportLock);
        int n = 0;
        for (const auto& [f, why] : reports)
            n += f == file && why.contains (file.getFileName()) && why.contains ("shorter than when it was loaded") ? 1 : 0;
        return n;
    }

    // The frames of `audio` (both channels) from file frame `first` on that
    // are not the file's own audio: the first such frame, -1 when none is.
    juce::int64 firstWrongFrame (const float* left, const float* right, int count, juce::int64 first) const
    {
        for (int i = 0; i < count; ++i)
        {
            const auto expected = written (first + i);
            if (std::abs (left[i] - expected) > GetParam().tolerance || std::abs (right[i] - expected) > GetParam().tolerance)
                return first + i;
        }
        return -1;
    }

    // Reads everything `continuation` gives, as a voice does, to its end;
    // false when it never ended. `wrong` gets the first frame that is not
    // the file's own audio (-1 when none is).
    bool playToEnd (HeadContinuation& continuation, juce::int64& wrong) const
    {
        std::int64_t frame = 0;
        wrong = -1;
        return waitUntil ([&]
        {
            const float* left = nullptr;
            const float* right = nullptr;
            while (const int n = continuation.readable (frame, left, right))
            {
                if (wrong < 0)
                    wrong = firstWrongFrame (left, right, n, frame);
                frame += n;
                continuation.consumedTo (frame);
            }
            return continuation.endsAt (frame);
        });
    }

    TempDir dir;
    juce::File file;
    juce::int64 cutSize = 0;
    std::mutex reportLock;
    std::vector<std::pair<juce::File, juce::String>> reports;
};
} // namespace

TEST_P (StreamedFileCutTest, TheDeckSessionReadsTheFileUpToTheCutAndFailsThePastIt)
{
    auto session = createLongAudioStreamSession (file, 0.0);
    ASSERT_NE (session, nullptr);
    ASSERT_EQ (session->getTotalFrames(), fileFrames);
    const auto before = session->read (0, 4096);
    ASSERT_TRUE (before.ok);
    EXPECT_EQ (firstWrongFrame (before.audio.getReadPointer (0), before.audio.getReadPointer (1), 4096, 0), -1);

    ASSERT_NO_FATAL_FAILURE (cut());
    // Before the cut: the file's audio, as before.
    const auto held = session->read (cutFrames - 4096, 4096);
    ASSERT_TRUE (held.ok) << held.error;
    EXPECT_FALSE (held.fileCut);
    EXPECT_EQ (firstWrongFrame (held.audio.getReadPointer (0), held.audio.getReadPointer (1), 4096, cutFrames - 4096), -1);

    // Across the cut, and past it: a failed read, never audio.
    for (const auto start : { cutFrames - 100, cutFrames + 4096 })
    {
        const auto past = session->read (start, 4096);
        EXPECT_FALSE (past.ok) << "from frame " << start;
        EXPECT_TRUE (past.fileCut) << "from frame " << start;
        EXPECT_EQ (past.frameCount, 0);
        EXPECT_EQ (past.audio.getNumSamples(), 0);
        EXPECT_TRUE (past.error.contains (file.getFileName()) && past.error.contains ("shorter than when it was loaded"))
            << past.error;
    }
}

TEST_P (StreamedFileCutTest, TheDeckReaderStopsAtTheCutAndReportsTheFile)
{
    constexpr std::int32_t chunk = 4096;
    DeckStreamReader reader;
    reader.start ({ 1, file, chunk, 2 });
    ASSERT_TRUE (waitUntil ([&] { return reader.statusCopy().state == DeckReaderState::Ready; }));

    ASSERT_NO_FATAL_FAILURE (cut());
    // The deck plays on to just before the cut: its window reaches past it.
    reader.requestRefill (1, cutFrames - 100);
    ASSERT_TRUE (waitUntil ([&] { return reader.statusCopy().state == DeckReaderState::Failed; }))
        << "the reader read past the cut as audio";
    const auto status = reader.statusCopy();
    EXPECT_TRUE (status.errorText.contains (file.getFileName()) && status.errorText.contains ("shorter than when it was loaded"))
        << status.errorText;
    EXPECT_TRUE (waitUntil ([&] { return cutReports() == 1; })) << cutReports() << " reports";

    // Every chunk it holds is the file's own audio, none reaches past the cut.
    juce::AudioBuffer<float> audio (2, chunk);
    for (const auto& resident : reader.residentChunks())
    {
        EXPECT_LE (resident.start + resident.count, cutFrames) << "chunk at " << resident.start;
        audio.clear();
        ASSERT_TRUE (reader.getCache().read (1, resident, audio, 0).complete);
        EXPECT_EQ (firstWrongFrame (audio.getReadPointer (0), audio.getReadPointer (1), resident.count, resident.start), -1)
            << "chunk at " << resident.start;
    }
}

TEST_P (StreamedFileCutTest, APadsHeadContinuationEndsAtTheCutAndReportsTheFile)
{
    // At the file's own rate, so its frames are the file's frames; a ring
    // shorter than the audio before the cut, so the thread waits for the
    // voice before the file is cut.
    HeadContinuation continuation ({ file, fileRate, 0, -1, 0 }, 1.0);
    ASSERT_TRUE (waitUntil ([&] { return continuation.framesProduced() >= continuation.ringFrames(); }));
    ASSERT_LT (continuation.ringFrames(), cutFrames);
    ASSERT_NO_FATAL_FAILURE (cut());

    // The voice reads everything the continuation gives, to its end.
    juce::int64 wrong = -1;
    ASSERT_TRUE (playToEnd (continuation, wrong)) << "produced " << continuation.framesProduced();

    EXPECT_EQ (wrong, -1) << "not the file's audio from frame " << wrong;
    EXPECT_EQ (continuation.endFrame(), cutFrames) << "the voice would play on past the cut";
    EXPECT_TRUE (continuation.hasFailed());
    EXPECT_EQ (cutReports(), 1);
}

TEST_P (StreamedFileCutTest, AFileLeftWholePlaysToItsEndWithNoReport)
{
    HeadContinuation continuation ({ file, fileRate, 0, -1, 0 }, 1.0);
    juce::int64 wrong = -1;
    ASSERT_TRUE (playToEnd (continuation, wrong));
    EXPECT_EQ (wrong, -1);
    EXPECT_EQ (continuation.endFrame(), fileFrames);
    EXPECT_FALSE (continuation.hasFailed());

    auto session = createLongAudioStreamSession (file, 0.0);
    ASSERT_NE (session, nullptr);
    const auto tail = session->read (fileFrames - 1000, 4096);
    EXPECT_TRUE (tail.ok);
    EXPECT_EQ (tail.frameCount, 1000);
    EXPECT_EQ (cutReports(), 0);
}

INSTANTIATE_TEST_SUITE_P (Formats, StreamedFileCutTest, ::testing::ValuesIn (cutFormats),
                          [] (const auto& info) { return std::string (info.param.name); });
