// The planner host's audio file reader factory over real files: which files
// open, why the others do not, how reads are clamped to the exact length,
// and the capped "[planner.fault]" lines.
#include "planner/PlannerFaultLog.h"
#include "planner/ShadowAudioFileReaderFactory.h"

#include "HostTestSupport.h"
#include "support/CapturingLogger.h"

#include <gmock/gmock.h>

namespace tarvelo::test
{
namespace
{

// Builds the expected start of an open-fault line up to the thread id, which the test compares
// separately. Without a file the path and extension are empty and exists is 0; a registered path
// with nothing on disk keeps its path and extension but also has exists=0.
juce::String linePrefix (const juce::String& reason, std::uint64_t mediaId, const juce::File* file)
{
    return "[planner.fault] branch=" + reason + " media=" + juce::String (mediaId)
           + " path=" + (file != nullptr ? file->getFullPathName() : juce::String())
           + " exists=" + (file != nullptr && file->existsAsFile() ? "1" : "0")
           + " ext=" + (file != nullptr ? file->getFileExtension() : juce::String()) + " tid=";
}

class ReaderFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a machine without the tools reports
        // skipped tests and no failures.
        if (! haveHostFixtureTools())
            GTEST_SKIP() << "sox, ffmpeg and sqlite3 are needed";
    }

    TempDir dir;
    // Declared before the factory, which is built from it, and therefore destroyed after it.
    PlannerFaultLog faults;
    ShadowAudioFileReaderFactory factory { faults };
};

// Each file that opens must leave the log untouched, and each that does not must add exactly one
// line with its reason.
TEST_F (ReaderFactoryTest, OpensEveryReadableFormatAndNamesWhyTheOthersFail)
{
    const auto wav44 = dir.file ("a44.wav"), wav48 = dir.file ("a48.wav");
    ASSERT_TRUE (soxSweep (wav44, 44100, 1, 1.0));
    ASSERT_TRUE (soxSweep (wav48, 48000, 2, 1.0));
    const auto flac = dir.file ("a.flac"), mp3 = dir.file ("a.mp3"), m4a = dir.file ("a.m4a");
    ASSERT_TRUE (ffmpegConvert (wav48, flac));
    // The MP3 comes from the mono 44.1 kHz file, the FLAC and M4A from the stereo 48 kHz one. The
    // rates and channel counts in the table follow from that.
    ASSERT_TRUE (ffmpegConvert (wav44, mp3, { "-b:a", "128k" }));
    ASSERT_TRUE (ffmpegConvert (wav48, m4a, { "-c:a", "aac", "-b:a", "128k" }));
    const auto text = dir.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not audio at all, only words"));
    const auto empty = dir.file ("empty.wav");
    // A valid header with no frames. A reader can be made for it, so it fails on its length and
    // not as reader-null like the text file.
    ASSERT_TRUE (writeWav (empty, 48000, 2, 0, silence()));
    const auto missing = dir.file ("missing.wav");

    struct Case
    {
        const char* name;
        juce::File file;
        bool registered;
        const char* reason; // null: opens
        double rate;
        int channels;
    };
    const Case cases[] = {
        { "wav 44.1 kHz", wav44, true, nullptr, 44100.0, 1 },
        { "wav 48 kHz", wav48, true, nullptr, 48000.0, 2 },
        { "flac", flac, true, nullptr, 48000.0, 2 },
        { "mp3", mp3, true, nullptr, 44100.0, 1 },
        { "m4a", m4a, true, nullptr, 48000.0, 2 },
        { "text named .wav", text, true, "reader-null", 0, 0 },
        { "zero-length wav", empty, true, "length-invalid", 0, 0 },
        { "missing path", missing, true, "missing-file", 0, 0 },
        { "unregistered id", {}, false, "unregistered", 0, 0 },
    };

    CapturingLogger log;
    std::uint64_t mediaId = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++mediaId;
        if (c.registered)
            factory.registerFile (mediaId, c.file);
        // The log collects lines across all cases, so each case compares against the count from
        // just before its own call.
        const auto before = log.lines().size();
        auto reader = factory.createReader (mediaId);
        const auto lines = log.lines();
        if (c.reason == nullptr)
        {
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->sampleRate(), c.rate);
            EXPECT_EQ (reader->numChannels(), c.channels);
            // About one second; the exact figure is the decoders' business.
            EXPECT_GT (reader->lengthInFrames(), (std::int64_t) (c.rate * 0.95));
            EXPECT_LT (reader->lengthInFrames(), (std::int64_t) (c.rate * 1.1));
            EXPECT_EQ (lines.size(), before);
        }
        else
        {
            EXPECT_EQ (reader, nullptr);
            ASSERT_EQ (lines.size(), before + 1);
            const auto prefix = linePrefix (c.reason, mediaId, c.registered ? &c.file : nullptr);
            EXPECT_TRUE (lines[lines.size() - 1].startsWith (prefix)) << lines[lines.size() - 1] << "\n" << prefix;
            // The thread id is the last field, and the line is written on the thread that called
            // createReader, so it must match this one.
            EXPECT_EQ (lines[lines.size() - 1].fromLastOccurrenceOf (" tid=", false, false).getLargeIntValue(),
                       currentOsThreadId());
        }
    }
    // The text file, the empty WAV, the missing path and the unregistered id; the five files that
    // opened add nothing.
    EXPECT_EQ (faults.openFaultCount(), 4u);
}

TEST_F (ReaderFactoryTest, ReadsAreClampedToTheExactLength)
{
    const auto wav = dir.file ("clamp.wav");
    // Every frame has its own value, positive on the left and negative on the right, so a shifted
    // read or swapped channels are noticed. Multiples of 1/2048 are exact in a float, which allows
    // the comparisons below to be exact.
    ASSERT_TRUE (writeWav (wav, 48000, 2, 1000, [] (int c, juce::int64 f) { return (float) (c == 0 ? f : -f) / 2048.0f; }));
    factory.registerFile (7, wav);
    auto reader = factory.createReader (7);
    ASSERT_NE (reader, nullptr);
    const auto length = reader->lengthInFrames();
    ASSERT_EQ (length, 1000);

    CapturingLogger log;
    std::vector<float> out (200 * 2, 99.0f);
    struct Case
    {
        std::int64_t start, frames, result;
        const char* line; // the fault line's start, or null for none
    };
    // A read that runs past the end is shortened: 100 frames from 990 give 10. Starting at or
    // beyond the end gives 0 and is no fault. A negative start or a request for no frames gives -1
    // and one line, with clampedN=0 because nothing was clamped.
    const Case cases[] = {
        { length - 10, 100, 10, nullptr },
        { length, 100, 0, nullptr },
        { length + 500, 100, 0, nullptr },
        { -1, 100, -1, "[planner.fault] branch=read-fail sub=bad-range startFrame=-1 reqN=100 clampedN=0 ch=2 rate=48000 len=1000 tid=" },
        { 0, 0, -1, "[planner.fault] branch=read-fail sub=bad-range startFrame=0 reqN=0 clampedN=0 ch=2 rate=48000 len=1000 tid=" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        const auto before = log.lines().size();
        EXPECT_EQ (reader->read (out.data(), c.start, c.frames), c.result);
        const auto lines = log.lines();
        if (c.line == nullptr)
        {
            EXPECT_EQ (lines.size(), before);
        }
        else
        {
            ASSERT_EQ (lines.size(), before + 1);
            EXPECT_TRUE (lines[lines.size() - 1].startsWith (c.line)) << lines[lines.size() - 1];
        }
    }
    // The ten frames read at the end are the file's last ten, interleaved.
    ASSERT_EQ (reader->read (out.data(), length - 10, 100), 10);
    // Frame 990 + i lies at out[2i] and out[2i + 1], so for i = 0 the pair is 990/2048 and
    // -990/2048.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (out[(std::size_t) i * 2], (float) (990 + i) / 2048.0f);
        EXPECT_EQ (out[(std::size_t) i * 2 + 1], -(float) (990 + i) / 2048.0f);
    }
    const auto before = log.lines().size();
    EXPECT_EQ (reader->read (nullptr, 0, 10), -1);
    // The count from before the call is also the index of the first line written after it.
    EXPECT_TRUE (log.lines()[(int) before].startsWith ("[planner.fault] branch=read-fail sub=null-dst startFrame=0 reqN=10 clampedN=0 ch=2"));
}

TEST (PlannerFaultLogTest, EachKindWritesItsFirst128EventsTheLastWithTheCapSuffix)
{
    PlannerFaultLog faults;
    CapturingLogger log;
    const juce::File file ("/nowhere/x.wav");
    // One event more than is written: the counter goes on to 129 while the log stays at 128 lines.
    for (int i = 0; i < 129; ++i)
        faults.openFault ("missing-file", 5, &file);
    auto lines = log.lines();
    ASSERT_EQ (lines.size(), 128);
    // Index 126 is the 127th event and still plain. Index 127 is the last one written and carries
    // the notice, so the reader of a log knows that later silence proves nothing.
    EXPECT_FALSE (lines[126].contains ("cap reached"));
    EXPECT_TRUE (lines[127].endsWith ("  [planner.fault cap reached; further suppressed]")) << lines[127];
    EXPECT_EQ (faults.openFaultCount(), 129u);

    // The other kinds have counters of their own.
    faults.readFault ("read-false", 3, 4, 4, 2, 44100.7, 9);
    // Open faults are already at their cap here, yet the read fault and this cue fault are both
    // written, giving 128 + 2 = 130 lines.
    faults.cueFault (11, 12);
    lines = log.lines();
    ASSERT_EQ (lines.size(), 130);
    // The rate 44100.7 appears as 44100: it is cut to a whole number, not rounded.
    EXPECT_TRUE (lines[128].startsWith ("[planner.fault] branch=read-fail sub=read-false startFrame=3 reqN=4 clampedN=4 ch=2 rate=44100 len=9 tid="));
    EXPECT_TRUE (lines[129].startsWith ("[planner.fault] branch=v10-cue-fault epoch=11 cue=12 seq=0 tid="));

    // With the one above this makes 129 cue faults, of which 127 more are written: 130 + 127 = 257
    // lines. The sequence number starts at 0, so the last line has 127.
    for (int i = 1; i < 129; ++i)
        faults.cueFault (11, 12);
    lines = log.lines();
    ASSERT_EQ (lines.size(), 257);
    EXPECT_TRUE (lines[256].startsWith ("[planner.fault] branch=v10-cue-fault epoch=11 cue=12 seq=127 tid="));
    EXPECT_TRUE (lines[256].endsWith ("  [v10-cue-fault cap reached; further suppressed]"));
    // These 127 bring the read faults to exactly 128. All are written, which makes 257 + 127 = 384
    // lines, and the last at index 383 already has the notice although nothing has been suppressed
    // yet.
    for (int i = 1; i < 128; ++i)
        faults.readFault ("read-false", 3, 4, 4, 2, 44100.0, 9);
    EXPECT_TRUE (log.lines()[383].endsWith ("  [read-fail cap reached; further suppressed]"));
    EXPECT_EQ (faults.readFaultCount(), 128u);
    EXPECT_EQ (faults.cueFaultCount(), 129u);
}

} // namespace
} // namespace tarvelo::test
