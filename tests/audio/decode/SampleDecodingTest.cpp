/*
 * Checks the decodes that turn an audio file into a stereo buffer at the device rate: the whole
 * file, its playable start alone (the head), and the way through the disk cache. The tests write
 * files to a temporary folder and compare frames, levels, metadata and log lines with figures
 * worked out from the sample rates. Stops go through a callback that the decode asks as it works;
 * once it answers true, the result must be null. The test of damaged cache entries works on one
 * entry in steps, each relying on the files the step before left, so their order matters. The
 * resampler is also called directly, and a reader that throws stands in for exhausted memory.
 */
#include "audio/decode/AudioFormatSet.h"
#include "audio/cache/MediaCacheFiles.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/SampleDecoding.h"

#include "PreloadTestSupport.h"

#include "support/AudioFixtures.h"
#include "support/Spectrum.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace tarvelo;
using tarvelo::test::TempDir;

namespace
{
// Collects the lines written through the framework logger while it lives.
class LogCapture final : public juce::Logger
{
public:
    // The current logger is shared by the whole process, so the former one is kept and put back.
    // Captures that overlap must therefore end in the reverse order of their start.
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    // Filled in the order of logging and without a lock, so it suits decodes that log on the
    // test's own thread.
    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::Logger* previous;
};

// A manager with the program's formats registered. Each test makes its own, and so does the
// decoding thread further down, so none is shared between threads.
struct Formats
{
    Formats() { registerAudioFormatSet (manager); }
    juce::AudioFormatManager manager;
};

// Counts sign changes between neighbouring samples. Zero counts as positive, so a wave that
// touches zero on its way up is counted once: -1, 0, 1 gives one crossing.
int zeroCrossings (const float* x, int n)
{
    int count = 0;
    for (int i = 1; i < n; ++i)
        count += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
    return count;
}

// A WAV header whose data chunk claims `frames` frames of 16-bit mono; the
// file is extended sparsely to match, so it opens without taking disk space.
juce::File writeSparseWav (const juce::File& file, int rate, juce::int64 frames)
{
    // The sizes in the header are 32-bit fields, so frames * 2 must fit one: 360 million frames
    // make 720,000,000 bytes.
    const auto dataBytes = (juce::uint32) (frames * 2);
    juce::MemoryOutputStream h;
    // 36 is what follows the RIFF size field up to the samples; with the 8 bytes before it the
    // header is 44 bytes long.
    h.write ("RIFF", 4); h.writeInt ((int) (36 + dataBytes)); h.write ("WAVE", 4);
    h.write ("fmt ", 4); h.writeInt (16); h.writeShort (1); h.writeShort (1);
    h.writeInt (rate); h.writeInt (rate * 2); h.writeShort (2); h.writeShort (16);
    h.write ("data", 4); h.writeInt ((int) dataBytes);
    file.replaceWithData (h.getData(), h.getDataSize());
    // Must follow the write, which leaves a file of just the 44 header bytes. The added part reads
    // as zeros, which is silence.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), 44 + (std::uintmax_t) dataBytes);
    return file;
}
} // namespace

TEST (SampleDecodingTest, FullDecodeFoldsToStereoAtTheDeviceRate)
{
    TempDir dir;
    Formats formats;
    // The expected length is frames * deviceRate / sourceRate: 11025 * 48000 / 22050 = 24000. In
    // the last case the rates differ by less than 1 Hz, and 1000 frames stay 1000, but the buffer
    // must still report 48000.9.
    const struct { double sourceRate; int channels; int frames; double deviceRate; int expectedFrames; } cases[] = {
        { 44100.0, 1, 44100, 48000.0, 48000 },
        { 48000.0, 2, 48000, 44100.0, 44100 },
        { 22050.0, 2, 11025, 48000.0, 24000 },
        { 48000.0, 1, 1000, 48000.0, 1000 },
        { 48000.0, 2, 1000, 48000.9, 1000 },
    };
    for (auto& c : cases)
    {
        const auto file = dir.file ("s" + juce::String (c.sourceRate) + "_" + juce::String (c.channels) + ".wav");
        ASSERT_TRUE (test::writeWav (file, c.sourceRate, c.channels, c.frames, test::sine (1000.0, c.sourceRate, 0.5f)));
        const auto label = juce::String (c.sourceRate) + " -> " + juce::String (c.deviceRate);

        auto b = decodeFullSampleBuffer (formats.manager, file, c.deviceRate);
        ASSERT_NE (b, nullptr) << label;
        EXPECT_EQ (b->audio.getNumChannels(), 2) << label;
        EXPECT_EQ (b->audio.getNumSamples(), c.expectedFrames) << label;
        EXPECT_EQ (b->sampleRate, c.deviceRate) << label;
        EXPECT_DOUBLE_EQ (b->lengthSeconds, c.expectedFrames / c.deviceRate) << label;
        // This length comes from the file's own frames and rate, not from the resampled count. For
        // 11025 frames at 22050 Hz both lengths are 0.5 s.
        EXPECT_DOUBLE_EQ (b->sourceLengthSeconds, c.frames / c.sourceRate) << label;
        EXPECT_EQ (b->sourcePath, file.getFullPathName());
        EXPECT_EQ (b->sourceChannels, c.channels) << label;
        EXPECT_FALSE (b->overviewMin.empty()) << label;
        // A sine of amplitude 0.5 peaks at about -6.02 dB, just above this limit.
        EXPECT_GT (b->peakDb, -7.0f) << label << ": figures were analysed";
        // The plain decode leaves the key empty; loadCachedOrDecodeFull is what fills it in.
        EXPECT_TRUE (b->cacheKey.isEmpty());
        EXPECT_FALSE (b->isHead);

        const float* left = b->audio.getReadPointer (0);
        const float* right = b->audio.getReadPointer (1);
        const int n = b->audio.getNumSamples();
        EXPECT_TRUE (std::equal (left, left + n, right)) << label;
        // Still a 1 kHz tone: two zero crossings per millisecond.
        EXPECT_NEAR (zeroCrossings (left, n), 2000.0 * n / c.deviceRate, 3.0) << label;
        // Neither the fold to stereo nor the resampling may change the level by more than 0.01.
        EXPECT_NEAR (b->audio.getMagnitude (0, 0, n), 0.5f, 0.01f) << label;
    }

    // A missing file and a file that holds no audio both give null, not an empty buffer.
    EXPECT_EQ (decodeFullSampleBuffer (formats.manager, dir.file ("missing.wav"), 48000.0), nullptr);
    dir.file ("text.wav").replaceWithText ("not audio");
    EXPECT_EQ (decodeFullSampleBuffer (formats.manager, dir.file ("text.wav"), 48000.0), nullptr);
}

TEST (SampleDecodingTest, MultichannelSourcesFoldExtraChannelsAtHalfGain)
{
    // From the third channel on, channels go in turn to the left and the right at half gain. With
    // six channels holding 0.1 to 0.6, the left gets 0.1 + 0.5 * (0.3 + 0.5) = 0.5 and the right
    // 0.2 + 0.5 * (0.4 + 0.6) = 0.7.
    const struct { int channels; float left, right; } cases[] = {
        { 1, 0.1f, 0.1f },
        { 2, 0.1f, 0.2f },
        { 3, 0.1f + 0.15f, 0.2f },
        { 6, 0.1f + 0.5f * (0.3f + 0.5f), 0.2f + 0.5f * (0.4f + 0.6f) },
    };
    TempDir dir;
    Formats formats;
    for (auto& c : cases)
    {
        juce::AudioBuffer<float> source (c.channels, 8);
        // Each channel holds its own constant, so the sums show which channels went to which side.
        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (source.getWritePointer (ch), 0.1f * (float) (ch + 1), 8);
        // Eight frames written from offset 2 fill frames 2 to 9. Frame 1 must stay untouched, and
        // frame 9 is the last one written.
        juce::AudioBuffer<float> stereo (2, 10);
        stereo.clear();
        foldToStereo (source, 8, stereo, 2);
        EXPECT_EQ (stereo.getSample (0, 1), 0.0f);
        EXPECT_FLOAT_EQ (stereo.getSample (0, 2), c.left) << c.channels;
        EXPECT_FLOAT_EQ (stereo.getSample (1, 9), c.right) << c.channels;

        // The same through a real file that does not say where its channels
        // play (no channel mask), and the full decode.
        const auto file = dir.file ("ch" + juce::String (c.channels) + ".wav");
        {
            juce::AudioBuffer<float> samples (c.channels, 480);
            for (int ch = 0; ch < c.channels; ++ch)
                juce::FloatVectorOperations::fill (samples.getWritePointer (ch), 0.1f * (float) (ch + 1), 480);
            juce::WavAudioFormat wav;
            // The writer owns the stream. The braces end its life before the decode, because the
            // header gets its final sizes and the file is closed when the writer goes.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                new juce::FileOutputStream (file), 48000.0, juce::AudioChannelSet::discreteChannels (c.channels), 32, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, 480));
        }
        // The device rate equals the file's rate, so the values come through without resampling
        // and can be compared closely.
        auto b = decodeFullSampleBuffer (formats.manager, file, 48000.0);
        ASSERT_NE (b, nullptr);
        EXPECT_FLOAT_EQ (b->audio.getSample (0, 100), c.left) << c.channels;
        EXPECT_FLOAT_EQ (b->audio.getSample (1, 479), c.right) << c.channels;
        EXPECT_EQ (b->sourceChannels, c.channels);
    }
}

// The limit is the largest int, 2147483647: the refusal depends on the length after resampling,
// not on the 360 million frames of the file, which would fit.
TEST (SampleDecodingTest, DecodesBeyondTwoGigaFramesAreRefusedBeforeReading)
{
    TempDir dir;
    Formats formats;
    // 360 million frames at 8 kHz would become 2.16 billion at 48 kHz.
    const auto file = writeSparseWav (dir.file ("long.wav"), 8000, 360000000);
    {
        // The decode asks whether to stop once the file is open and then
        // before each block it reads: a refusal that asked at most once read
        // nothing.
        test::CapturingLogger log;
        // The callback counts how often it is asked and answers false each time, as the count
        // never falls below zero. A null result therefore cannot come from a stop.
        int blocksAsked = 0;
        EXPECT_EQ (decodeFullSampleBuffer (formats.manager, file, 48000.0, [&] { return ++blocksAsked < 0; }), nullptr);
        EXPECT_LE (blocksAsked, 1) << "refused without reading";
        EXPECT_TRUE (test::logHas (log, "[decode] refused reason=too-long frames=2160000000 limit=2147483647 path="
                                   + file.getFullPathName()));
    }

    // Its head needs only the first frames.
    auto head = decodeHeadSampleBuffer (formats.manager, file, 48000.0, 4800, 0, -1, 0.0);
    ASSERT_NE (head, nullptr);
    // 4800 frames at 48 kHz are 0.1 s, or 800 frames of the 8 kHz source, so the length that rules
    // out the full decode does not matter here.
    EXPECT_EQ (head->headFrames, 4800);
    // The count is returned in 64 bits, so that a length beyond the int range can be seen and
    // refused instead of wrapping.
    EXPECT_EQ (resampledFrameCount (360000000, 8000.0, 48000.0), 2160000000LL);
}

TEST (SampleDecodingTest, StopRequestEndsALongDecodePromptly)
{
    TempDir dir;
    const auto file = dir.file ("long.wav");
    ASSERT_TRUE (test::writeWav (file, 44100.0, 2, 44100 * 60, test::whiteNoise (0.3f)));

    // The decoding thread is asked to stop in the middle of the file, the
    // way a preload worker is when its owner goes; it must end within the
    // wait (a forced kill would abort the process).
    struct Decoder final : juce::Thread
    {
        explicit Decoder (juce::File f) : juce::Thread ("test decoder"), source (std::move (f)) {}
        void run() override
        {
            // Made on the decoding thread, so the test's thread shares no format manager with it.
            Formats formats;
            result = decodeFullSampleBuffer (formats.manager, source, 48000.0, [this] {
                // The third check reports that the decode is under way and then holds it there
                // until the stop is asked, so the test does not depend on how fast the machine
                // decodes. The same check then answers true.
                if (++checks == 3)
                {
                    reachedMiddle.signal();
                    while (! threadShouldExit())
                        juce::Thread::sleep (1);
                }
                return threadShouldExit();
            });
            finished = true;
        }
        juce::File source;
        // Not atomic: the test reads it only after stopThread has returned, when the thread has
        // ended.
        std::unique_ptr<SampleBuffer> result;
        std::atomic<int> checks { 0 };
        std::atomic<bool> finished { false };
        juce::WaitableEvent reachedMiddle;
    };

    Decoder decoder (file);
    decoder.startThread();
    ASSERT_TRUE (decoder.reachedMiddle.wait (60000));
    // Sets the flag that threadShouldExit reads and waits up to 10 seconds. The result is false if
    // the thread did not end by itself in that time.
    EXPECT_TRUE (decoder.stopThread (10000));
    EXPECT_TRUE (decoder.finished);
    EXPECT_EQ (decoder.result, nullptr);
    // Still three: after the first true answer the decode must not ask again, let alone read on.
    EXPECT_EQ (decoder.checks.load(), 3);
}

// A stop asked while a long file's buffers are being set up is seen within a
// slice of them: the decode must not first touch every page of a buffer of
// hundreds of MiB (seconds on a loaded machine). The stop comes once the
// process's resident memory has grown by 32 MiB; by the time the decode
// sees it (its next check), it may have grown by a slice more, never by the
// whole 200 MiB of the stereo buffer.
TEST (SampleDecodingTest, AStopDuringTheBufferSetUpIsSeenWithinASlice)
{
    // The second number in statm is the resident size in pages, hence the product with the page
    // size. If the file cannot be read the result is 0, the growth never passes 32 MiB, and the
    // test fails at the check that the stop was asked for.
    const auto residentBytes = []
    {
        long pages = 0, resident = 0;
        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (statm);
        }
        return (std::int64_t) resident * (std::int64_t) sysconf (_SC_PAGESIZE);
    };
    TempDir dir;
    const auto file = dir.file ("ten-minutes.wav");
    // 44100 * 600 frames of two 4-byte samples are 211,680,000 bytes. The file is mono, but the
    // buffer is stereo.
    const juce::int64 frames = 44100 * 600; // stereo float at 44.1 kHz: about 200 MiB
    ASSERT_TRUE (test::writeWav (file, 44100.0, 1, frames, test::sine (220.0, 44100.0)));

    constexpr std::int64_t mib = 1024 * 1024;
    std::int64_t baseline = -1, grownAtStop = -1;
    Formats formats;
    const auto decoded = decodeFullSampleBuffer (formats.manager, file, 44100.0, [&]
    {
        const auto now = residentBytes();
        // The first check sets the baseline, so memory that was in use before the decode began to
        // ask is not counted.
        if (baseline < 0)
            baseline = now;
        // Set once and then kept: it records the growth at the moment of the stop, and the
        // callback goes on answering true from there.
        if (grownAtStop < 0 && now - baseline > 32 * mib)
            grownAtStop = now - baseline;
        return grownAtStop >= 0;
    });
    EXPECT_EQ (decoded, nullptr);
    ASSERT_GE (grownAtStop, 0) << "the stop was never asked for";
    // The stop comes at the first check past 32 MiB, so a value below 64 leaves at most 32 MiB for
    // the work between two checks. A buffer touched in one go would show about 200.
    EXPECT_LT (grownAtStop, 64 * mib) << "work done between two stop checks: " << grownAtStop / mib << " MiB";
}

TEST (SampleDecodingTest, HeadDecodesReadOnlyThePlayableStartAndLogIt)
{
    TempDir dir;
    Formats formats;
    const auto file = dir.file ("Jingle 30.wav");
    // 1,464,000 frames. The half second lets the cases place the threshold on either side of the
    // length: 30.0 decodes, 31.0 skips.
    const auto frames = (juce::int64) (48000 * 30.5);
    // Sample value encodes the frame position, to check where the head starts.
    ASSERT_TRUE (test::writeWav (file, 48000.0, 1, frames,
                                 [] (int, juce::int64 i) { return (float) (i % 48000) / 65536.0f; }, 32, true));
    const auto emptyFile = dir.file ("empty.wav");
    ASSERT_TRUE (test::writeWav (emptyFile, 48000.0, 2, 0, test::silence()));
    dir.file ("notes.txt").replaceWithText ("not audio");

    const struct
    {
        const char* name;
        juce::File source;
        double deviceRate;
        // The frame limit counts device frames, the trims are milliseconds of the source, and an
        // end of -1 means the end of the file.
        int maxFrames, trimStart, trimEnd;
        double threshold;
        int expectedFrames;
        // Counted at the device rate: a trim start of 1000 ms is frame 48000 at 48 kHz and 44100
        // at 44.1 kHz. A start of 40 s, past the end of the file, is moved back to the last frame,
        // which leaves a head of one frame.
        juce::int64 expectedStart;
        bool skipped;
        // Only the beginning of the last log line, since the time at its end differs from run to
        // run.
        const char* lastLine;
    } cases[] = {
        { "whole head", file, 48000.0, 96000, 0, -1, 30.0, 96000, 0, false, "ok path=Jingle 30.wav frames=96000 ms=" },
        { "below threshold", file, 48000.0, 96000, 0, -1, 31.0, 0, 0, true,
          "skipped reason=below-threshold path=Jingle 30.wav seconds=30.5 thresholdSeconds=31.0" },
        { "trim window", file, 48000.0, 96000, 1000, 1500, 0.0, 24000, 48000, false, "ok path=Jingle 30.wav frames=24000" },
        { "trim window resampled", file, 44100.0, 96000, 1000, 1500, 0.0, 22050, 44100, false, "ok path=Jingle 30.wav frames=22050" },
        { "start beyond the end", file, 48000.0, 96000, 40000, -1, 0.0, 1, frames - 1, false, "ok path=Jingle 30.wav frames=1" },
        { "end before start", file, 48000.0, 96000, 2000, 1000, 0.0, 0, 0, false, "failed reason=trim-empty path=Jingle 30.wav" },
        { "no reader", dir.file ("notes.txt"), 48000.0, 96000, 0, -1, 0.0, 0, 0, false, "failed reason=no-reader path=notes.txt" },
        { "zero length", emptyFile, 48000.0, 96000, 0, -1, 0.0, 0, 0, false, "failed reason=zero-length path=empty.wav" },
    };
    for (auto& c : cases)
    {
        LogCapture log;
        // Starts as the opposite of what is expected, so the decode has to set it in each case,
        // failures included.
        bool skipped = ! c.skipped;
        auto head = decodeHeadSampleBuffer (formats.manager, c.source, c.deviceRate, c.maxFrames, c.trimStart,
                                            c.trimEnd, c.threshold, &skipped);
        EXPECT_EQ (skipped, c.skipped) << c.name;
        // The start line and the outcome; without both, the lookups below would compare the wrong
        // lines.
        ASSERT_GE (log.lines.size(), 2) << c.name;
        EXPECT_EQ (log.lines[0], "[hotstart] head decode start path=" + c.source.getFileName()
                                     + " maxHeadFrames=" + juce::String (c.maxFrames)) << c.name;
        EXPECT_TRUE (log.lines[log.lines.size() - 1].startsWith ("[hotstart] head decode " + juce::String (c.lastLine)))
            << c.name << ": " << log.lines.joinIntoString (" | ");
        // Zero marks the cases that must give no head. Their log lines have been checked by now,
        // so nothing is left to compare.
        if (c.expectedFrames == 0)
        {
            EXPECT_EQ (head, nullptr) << c.name;
            continue;
        }
        ASSERT_NE (head, nullptr) << c.name;
        EXPECT_TRUE (head->isHead);
        EXPECT_EQ (head->audio.getNumChannels(), 2);
        EXPECT_EQ (head->headFrames, c.expectedFrames) << c.name;
        EXPECT_EQ (head->audio.getNumSamples(), c.expectedFrames) << c.name;
        EXPECT_EQ (head->headStartFrame, c.expectedStart) << c.name;
        EXPECT_EQ (head->sampleRate, c.deviceRate);
        EXPECT_DOUBLE_EQ (head->sourceLengthSeconds, 30.5);
        // The head's own length, while sourceLengthSeconds stays that of the whole file: 24000
        // frames at 48 kHz give 0.5 s here against 30.5 s there.
        EXPECT_DOUBLE_EQ (head->lengthSeconds, c.expectedFrames / c.deviceRate);
        EXPECT_TRUE (head->overviewMin.empty() && head->cacheKey.isEmpty()) << "heads get no summary or key";
        // Skipped for 44.1 kHz, where resampled values no longer equal single source samples.
        if (c.deviceRate == 48000.0)
        {
            // Dividing by 65536, a power of two, is exact in float, so equality can be asked for.
            // The last frame, 1463999, leaves 23999 after the modulo and must read 23999 / 65536.
            EXPECT_EQ (head->audio.getSample (0, 0), (float) (c.expectedStart % 48000) / 65536.0f) << c.name;
        }
        const auto ms = log.lines[log.lines.size() - 1].fromLastOccurrenceOf (" ms=", false, false);
        // Digits with exactly one decimal: in 12.3 the point is at index 2 and the length is 4.
        EXPECT_TRUE (ms.containsOnly ("0123456789.") && ms.indexOfChar ('.') == ms.length() - 2) << ms;
    }

    LogCapture quiet;
    // A missing file, a frame limit of zero and a rate of zero give null without a single log
    // line, unlike the failures above, which log a start and a reason.
    EXPECT_EQ (decodeHeadSampleBuffer (formats.manager, dir.file ("missing.wav"), 48000.0, 100, 0, -1, 0.0), nullptr);
    EXPECT_EQ (decodeHeadSampleBuffer (formats.manager, file, 48000.0, 0, 0, -1, 0.0), nullptr);
    EXPECT_EQ (decodeHeadSampleBuffer (formats.manager, file, 0.0, 100, 0, -1, 0.0), nullptr);
    EXPECT_TRUE (quiet.lines.isEmpty());
}

TEST (SampleDecodingTest, HeadWindowsAndHeadsCutFromFullBuffers)
{
    // Times become frames at the given rate, cut to the buffer and to the limit: 1900 ms at 48 kHz
    // is frame 91200, which leaves 4800 of 96000. A rate of 0 is counted as 48 kHz. A start at or
    // past the end gives no window, whereas decodeHeadSampleBuffer above moves such a start to the
    // last frame.
    const struct { double rate; int total, a, b, max; HeadWindow expected; } windows[] = {
        { 48000.0, 96000, 0, -1, 48000, { true, 0, 48000 } },
        { 48000.0, 96000, 1000, 1500, 96000, { true, 48000, 24000 } },
        { 48000.0, 96000, 1900, -1, 96000, { true, 91200, 4800 } },
        { 0.0, 96000, 1000, -1, 10, { true, 48000, 10 } },
        { 48000.0, 96000, 2000, -1, 96000, {} },
        { 48000.0, 96000, 2500, -1, 96000, {} },
        { 48000.0, 96000, 1000, 500, 96000, {} },
        { 48000.0, 96000, 1000, 1000, 96000, {} },
        { 48000.0, 96000, 0, -1, 0, {} },
        { 48000.0, 0, 0, -1, 100, {} },
    };
    for (auto& w : windows)
    {
        const auto got = computeHeadWindow (w.rate, w.total, w.a, w.b, w.max);
        EXPECT_EQ (got.ok, w.expected.ok) << w.a << ".." << w.b;
        EXPECT_EQ (got.startFrame, w.expected.startFrame) << w.a << ".." << w.b;
        EXPECT_EQ (got.frames, w.expected.frames) << w.a << ".." << w.b;
    }

    // A source length of 0 means that it is not known, and the head then takes the full buffer's
    // 2.0 s. Buffers with more than two channels give a head of two.
    const struct { int channels; int headChannels; double sourceLength; double expectedSourceLength; } fulls[] = {
        { 1, 1, 0.0, 2.0 }, { 2, 2, 3.5, 3.5 }, { 3, 2, 0.0, 2.0 },
    };
    for (auto& f : fulls)
    {
        SampleBuffer full;
        full.audio.setSize (f.channels, 96000);
        // The whole part of a sample names its channel and the fraction its frame (at most 0.96),
        // so a head cut from the wrong place shows up.
        for (int c = 0; c < f.channels; ++c)
            for (int i = 0; i < 96000; ++i)
                full.audio.setSample (c, i, (float) c + (float) i / 100000.0f);
        full.sampleRate = 48000.0;
        full.lengthSeconds = 2.0;
        full.sourceLengthSeconds = f.sourceLength;
        full.sourcePath = "/a/b.wav";
        // The loudness and the key are set so that the checks below would notice a head that took
        // them over from the full buffer.
        full.lufsDb = -14.0f;
        full.cacheKey = "k";

        // 500 to 1000 ms at 48 kHz are the 24000 frames from frame 24000 on, well inside the limit
        // of 96000.
        auto head = synthesizeHeadFromFull (full, 500, 1000, 96000);
        ASSERT_NE (head, nullptr);
        EXPECT_EQ (head->audio.getNumChannels(), f.headChannels);
        EXPECT_EQ (head->headFrames, 24000);
        EXPECT_EQ (head->headStartFrame, 24000);
        EXPECT_EQ (head->audio.getSample (head->audio.getNumChannels() - 1, 0),
                   full.audio.getSample (head->audio.getNumChannels() - 1, 24000));
        EXPECT_DOUBLE_EQ (head->lengthSeconds, 0.5);
        EXPECT_DOUBLE_EQ (head->sourceLengthSeconds, f.expectedSourceLength);
        EXPECT_EQ (head->sourcePath, full.sourcePath);
        EXPECT_TRUE (head->isHead);
        EXPECT_EQ (head->lufsDb, 0.0f);
        EXPECT_TRUE (head->cacheKey.isEmpty());
        EXPECT_EQ (synthesizeHeadFromFull (full, 3000, -1, 96000), nullptr);
    }
}

TEST (SampleDecodingTest, CachedPcmHoldsExactlyWhatFfmpegDecodes)
{
    if (! test::haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    const auto source = dir.file ("take.wav");
    ASSERT_TRUE (test::writeWav (source, 48000.0, 2, 96000, test::whiteNoise (0.7f)));
    const auto root = dir.file ("cache");

    SampleCache cache;
    cache.setCacheDirectory (root);
    // Asked for at the file's own rate: without resampling, the cached samples can be compared
    // with FFmpeg's bit for bit.
    auto decoded = loadCachedOrDecodeFull (cache, source, 48000.0, cache.getFormatManager());
    ASSERT_NE (decoded, nullptr);
    // Read before the buffer is moved into the cache, after which decoded is null.
    const auto key = decoded->cacheKey;
    EXPECT_EQ (key, computeMediaCacheKey (source));
    cache.storeFull (1, std::move (decoded));
    const auto pcm = mediaCacheAudioFile (root, key);
    // Storing returns before the files are there. Waiting for the metadata file alone relies on it
    // being written after the samples.
    ASSERT_TRUE (test::waitUntil ([&] { return mediaCacheMetaFile (root, key).existsAsFile(); }));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (pcm.loadFileAsData (bytes));
    const auto oracle = test::ffmpegDecodeF32 (source, 2);
    ASSERT_EQ (oracle.size(), 96000u * 2);
    // A header of 24 bytes, then interleaved stereo floats: 24 + 192000 * 4 = 768024 bytes.
    ASSERT_EQ (bytes.getSize(), 24 + oracle.size() * 4);
    // Compares bytes, which is stricter than comparing floats, as even 0.0 and -0.0 would differ.
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 24, oracle.data(), oracle.size() * 4), 0);
}

TEST (SampleDecodingTest, CacheHitsNeverDecodeAndDamagedEntriesAreRemoved)
{
    TempDir dir;
    const auto source = dir.file ("a/take.wav");
    ASSERT_TRUE (test::writeWav (source, 44100.0, 2, 44100, test::sine (440.0, 44100.0)));
    const auto root = dir.file ("cache");
    // With no format registered, a result can only come from the cache and null means a miss. That
    // is how the loads below tell the two apart.
    juce::AudioFormatManager noFormats; // any decode through it fails

    SampleCache cache;
    // Without a cache folder the file is still decoded.
    EXPECT_TRUE (loadCachedOrDecodeFull (cache, source, 48000.0, cache.getFormatManager())->cacheKey.isEmpty())
        << "no cache folder: no key";
    EXPECT_EQ (loadCachedOrDecodeFull (cache, dir.file ("missing.wav"), 48000.0, cache.getFormatManager()), nullptr);

    cache.setCacheDirectory (root);
    const auto key = computeMediaCacheKey (source);
    const auto pcm = mediaCacheAudioFile (root, key), wf = mediaCacheWaveformFile (root, key), meta = mediaCacheMetaFile (root, key);
    // Decodes or loads the source, stores it and returns how many disk writes that queued. Each
    // use also brings back whichever files were deleted, so the next step starts from a whole
    // entry.
    const auto fill = [&] {
        auto decoded = loadCachedOrDecodeFull (cache, source, 48000.0, cache.getFormatManager());
        EXPECT_EQ (decoded->cacheKey, key);
        // Taken just before the store, so the difference returned below belongs to that store.
        const auto queued = cache.diskWritesQueued();
        cache.storeFull (1, std::move (decoded));
        // The files are written in the background, so their existence can be checked only when as
        // many writes have finished as were queued.
        EXPECT_TRUE (test::waitUntil ([&] { return cache.diskWritesFinished() == cache.diskWritesQueued(); }));
        EXPECT_TRUE (pcm.existsAsFile() && wf.existsAsFile() && meta.existsAsFile());
        return cache.diskWritesQueued() - queued;
    };
    EXPECT_EQ (fill(), 1u);

    // A hit, even for a copy at another path, without any decoder.
    const auto copy = dir.file ("b/copy.wav");
    copy.getParentDirectory().createDirectory();
    ASSERT_TRUE (source.copyFileTo (copy));
    auto hit = loadCachedOrDecodeFull (cache, copy, 48000.0, noFormats);
    ASSERT_NE (hit, nullptr);
    // The path is that of the file asked for. The key is the same for both files, so it does not
    // depend on where a file lies.
    EXPECT_EQ (hit->sourcePath, copy.getFullPathName());
    EXPECT_EQ (hit->cacheKey, key);
    EXPECT_EQ (hit->audio.getNumSamples(), 48000);
    // An entry read from disk gives no source length. synthesizeHeadFromFull treats this 0 as
    // unknown and uses the buffer's own length.
    EXPECT_EQ (hit->sourceLengthSeconds, 0.0);
    EXPECT_EQ (hit->sourceChannels, 2);
    EXPECT_FALSE (hit->overviewMin.empty());
    // The last frame of the buffer kept in memory against the one read from disk: 44100 source
    // frames became 48000, so its index is 47999.
    EXPECT_EQ (cache.findFull (1)->audio.getSample (1, 47999), hit->audio.getSample (1, 47999));

    // Another device rate misses without touching the entry.
    EXPECT_EQ (loadCachedOrDecodeFull (cache, source, 44100.0, noFormats), nullptr);
    // A rate that does not match is a plain miss and not damage, so the entry stays for the rate
    // it was made for.
    EXPECT_TRUE (pcm.existsAsFile() && wf.existsAsFile() && meta.existsAsFile());

    // Without its .wf file the entry misses and decodes, and storing the
    // result queues nothing while the .pcm and .json files are there.
    wf.deleteFile();
    // The first load proves the miss, as it has no decoder to fall back on; the second one shows
    // that the source is then decoded again.
    EXPECT_EQ (loadCachedOrDecodeFull (cache, source, 48000.0, noFormats), nullptr);
    auto decoded = loadCachedOrDecodeFull (cache, source, 48000.0, cache.getFormatManager());
    ASSERT_NE (decoded, nullptr);
    const auto queued = cache.diskWritesQueued();
    cache.storeFull (2, std::move (decoded));
    EXPECT_EQ (cache.diskWritesQueued(), queued);
    pcm.deleteFile();
    EXPECT_EQ (fill(), 1u) << "a missing .pcm rewrites the whole entry";

    // Metadata refused for an implausible true peak is deleted by the load.
    meta.replaceWithText (R"({"version":2,"sampleRate":48000,"lufsDb":-14,"truePeakDb":30,"sourceChannels":0})");
    EXPECT_EQ (loadCachedOrDecodeFull (cache, source, 48000.0, noFormats), nullptr);
    // Only the metadata goes. The samples stay, and yet the next store queues a write, so a
    // missing .json is reason enough to write the entry again.
    EXPECT_FALSE (meta.existsAsFile());
    EXPECT_TRUE (pcm.existsAsFile());
    EXPECT_EQ (fill(), 1u);

    // A damaged .pcm removes the whole entry.
    {
        // Adds four bytes to the end, so the file is longer than its frames account for. The
        // braces close the stream, so the bytes are on disk before the load.
        juce::FileOutputStream out (pcm);
        out.setPosition (pcm.getSize());
        out.writeFloat (0.0f);
    }
    EXPECT_EQ (loadCachedOrDecodeFull (cache, source, 48000.0, noFormats), nullptr);
    EXPECT_FALSE (pcm.existsAsFile() || wf.existsAsFile() || meta.existsAsFile());
}


// Decodes to the device rate leave nothing a listener could hear besides the
// material: for tones across the band, the strongest other component of the
// resampled signal (images, aliases, filter noise) stays below -90 dB of the
// tone, and a tone above the device's Nyquist frequency is gone.
TEST (SampleDecodingTest, ResamplingToTheDeviceRateLeavesNoAudibleImages)
{
    TempDir dir;
    Formats formats;
    constexpr double deviceRate = 48000.0;
    constexpr float amplitude = 0.5f;
    const struct
    {
        // The first six tones lie below 24 kHz and must pass at their level; the last one must
        // vanish.
        double sourceRate, toneHz;
    } cases[] = {
        { 44100.0, 1000.0 }, { 44100.0, 10000.0 }, { 44100.0, 15000.0 },
        { 96000.0, 1000.0 }, { 96000.0, 10000.0 }, { 96000.0, 15000.0 },
        { 96000.0, 30000.0 }, // above 24 kHz: must not fold back to 18 kHz
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.toneHz << " Hz at " << c.sourceRate);
        const auto file = dir.file (juce::String (c.toneHz) + "at" + juce::String (c.sourceRate) + ".wav");
        ASSERT_TRUE (test::writeWav (file, c.sourceRate, 1, (juce::int64) (3 * c.sourceRate),
                                     test::sine (c.toneHz, c.sourceRate, amplitude), 32, true));
        const auto buffer = decodeFullSampleBuffer (formats.manager, file, deviceRate);
        ASSERT_NE (buffer, nullptr);
        ASSERT_EQ (buffer->audio.getNumSamples(), 3 * 48000);

        const bool inBand = c.toneHz < deviceRate / 2;
        // Starts at frame 30000 to keep clear of the tone's onset, and the 96000 frames measured
        // later end 18000 before the end of the buffer. For a tone that must vanish, 0.0 is passed
        // in its place, so whatever remains of it counts as a fault.
        const auto worst = test::strongestOtherComponentDb (buffer->audio.getReadPointer (0, 30000), deviceRate,
                                                      inBand ? c.toneHz : 0.0, amplitude);
        EXPECT_LT (worst, -90.0);
        if (inBand)
        {
            // The tone itself passes at its level (measured in time, free of
            // the window's scalloping).
            const float* y = buffer->audio.getReadPointer (0, 30000);
            // A sine has an RMS of amplitude / sqrt(2), about 0.354 here. Two seconds hold a whole
            // number of cycles of each tone, so no partial cycle shifts the sum. 0.01 dB is about
            // 0.1 per cent.
            double sum = 0.0;
            for (int i = 0; i < 96000; ++i)
                sum += (double) y[i] * y[i];
            EXPECT_NEAR (20.0 * std::log10 (std::sqrt (sum / 96000) / (amplitude / std::sqrt (2.0))), 0.0, 0.01);
        }
    }
}

// Output frame k of a resample lies at input time k × sourceRate / deviceRate:
// a click keeps its place in time.
TEST (SampleDecodingTest, ResamplingKeepsEveryFrameInPlace)
{
    juce::AudioBuffer<float> input (2, 44100);
    input.clear();
    // Frame 22050 is at 0.5 s, which is exactly output frame 24000. The peak thus falls on a frame
    // and not between two.
    input.setSample (0, 22050, 1.0f);
    input.setSample (1, 22050, 1.0f);
    juce::AudioBuffer<float> output (2, 48000);
    output.clear();
    ASSERT_TRUE (resampleStereo (input, 44100, 44100.0, 48000.0, output));
    for (int c = 0; c < 2; ++c)
    {
        const float* y = output.getReadPointer (c);
        // Compared by magnitude, because the filter rings to both sides of zero around the click.
        EXPECT_EQ (std::max_element (y, y + 48000, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - y, 24000);
    }

    bool stopAsked = false;
    juce::AudioBuffer<float> longInput (2, 44100 * 4), longOutput (2, 48000 * 4);
    longInput.clear();
    // Stops at the first question. The result must be false, so that a caller does not take a
    // partly filled output for a finished one.
    EXPECT_FALSE (resampleStereo (longInput, longInput.getNumSamples(), 44100.0, 48000.0, longOutput, [&] {
        stopAsked = true;
        return true;
    }));
    EXPECT_TRUE (stopAsked);
}

namespace
{
// A format whose reader opens anything named .oom and throws std::bad_alloc
// from every read, as a reader does when memory runs out mid-decode.
struct OutOfMemoryFormat final : juce::AudioFormat
{
    OutOfMemoryFormat() : juce::AudioFormat ("out of memory", ".oom") {}
    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    // Opens whatever it is given without looking at the content, so a text file with the right
    // extension gets as far as the read.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool) override
    {
        struct Reader final : juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* s) : juce::AudioFormatReader (s, "out of memory")
            {
                // The decode has to see a plausible file, two seconds of stereo at 48 kHz, or it
                // would fail for another reason, such as zero length, before it reads.
                sampleRate = 48000.0;
                numChannels = 2;
                bitsPerSample = 32;
                usesFloatingPointData = true;
                lengthInSamples = 96000;
            }
            // Thrown from inside the read, so the decode has to catch it and turn it into a null
            // result.
            bool readSamples (int* const*, int, int, juce::int64, int) override { throw std::bad_alloc(); }
        };
        return new Reader (in);
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace

TEST (SampleDecodingTest, MemoryRunningOutMidDecodeIsAFailedDecodeWithItsReason)
{
    TempDir dir;
    const auto file = dir.file ("take.oom");
    ASSERT_TRUE (file.replaceWithText ("anything"));
    juce::AudioFormatManager formats;
    // The manager takes ownership of the format.
    formats.registerFormat (new OutOfMemoryFormat(), true);

    test::CapturingLogger log;
    EXPECT_EQ (decodeFullSampleBuffer (formats, file, 48000.0), nullptr);
    // The full decode logs the whole path, the head decode below only the file name. Both give the
    // reason, so running out of memory can be told apart from a file that cannot be read.
    EXPECT_TRUE (test::logHas (log, "[decode] failed reason=out-of-memory path=" + file.getFullPathName()));
    EXPECT_EQ (decodeHeadSampleBuffer (formats, file, 48000.0, 4800, 0, -1, 0.0), nullptr);
    EXPECT_TRUE (test::logHas (log, "[hotstart] head decode failed reason=out-of-memory path=take.oom"));
}
