/*
 * Builds small WAV and RF64 files byte by byte, many of them deliberately inconsistent, and puts
 * two separate questions to the code: is the chunk structure accepted, and can an exact frame
 * count be had. The helpers nest: a payload goes into chunk, chunks go into riff, and the bytes go
 * to a temporary file that the checks read back. The two answers are independent, since a refused
 * file may still give a count and an accepted one may give none. Further tests cover the number of
 * chunks and the choice by file extension.
 */
#include "audio/decode/WavChunkChecks.h"

#include "ByteFixtures.h"
#include "ShapeOnlyReader.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The size field holds the payload length unless declaredSize replaces it, which lets a case
// declare more bytes than follow. An odd payload gets a zero pad byte that the size leaves out:
// 1,000,001 data bytes occupy 1,000,002.
Bytes chunk (const std::string& id, const Bytes& payload, std::optional<std::uint32_t> declaredSize = {})
{
    Bytes c;
    appendText (c, id);
    appendLe (c, declaredSize.value_or ((std::uint32_t) payload.size()), 4);
    append (c, payload);
    if (payload.size() % 2 == 1)
        c.push_back (0);
    return c;
}

// Gives 16 bytes without subFormat and 40 with it, where the 22 counts the bytes after it: 2 + 4 +
// 16. The defaults describe 4-byte frames.
Bytes fmtPayload (int tag = 1, int channels = 2, int bits = 16, const Bytes& subFormat = {})
{
    Bytes p;
    appendLe (p, (std::uint64_t) tag, 2);
    appendLe (p, (std::uint64_t) channels, 2);
    appendLe (p, 44100, 4);
    appendLe (p, 44100u * (std::uint64_t) channels * (std::uint64_t) bits / 8, 4);
    appendLe (p, (std::uint64_t) (channels * bits / 8), 2);
    appendLe (p, (std::uint64_t) bits, 2);
    if (! subFormat.empty())
    {
        appendLe (p, 22, 2);
        appendLe (p, (std::uint64_t) bits, 2);
        appendLe (p, 3, 4);
        append (p, subFormat);
    }
    return p;
}

// The default size covers "WAVE" and the chunks but not the 8 bytes in front of them.
Bytes riff (const std::vector<Bytes>& chunks, const std::string& id = "RIFF", std::optional<std::uint32_t> size = {})
{
    Bytes body;
    appendText (body, "WAVE");
    for (const auto& c : chunks)
        append (body, c);
    Bytes out;
    appendText (out, id);
    appendLe (out, size.value_or ((std::uint32_t) body.size()), 4);
    append (out, body);
    return out;
}

// Divides by 4 because frames here are 16-bit stereo. The payload is 28 bytes, so the whole chunk
// takes 36, a length that one case's frame count depends on.
Bytes ds64 (std::uint64_t dataSize)
{
    Bytes p;
    appendLe (p, 0, 8);
    appendLe (p, dataSize, 8);
    appendLe (p, dataSize / 4, 8);
    appendLe (p, 0, 4);
    return chunk ("ds64", p);
}

const Bytes pcmGuid { 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
const Bytes unknownGuid { 0x09, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };

Bytes listOf (const std::vector<Bytes>& subChunks)
{
    Bytes p;
    appendText (p, "INFO");
    for (const auto& s : subChunks)
        append (p, s);
    return chunk ("LIST", p);
}
} // namespace

TEST (WavChunkChecksTest, ChunkTable)
{
    const Bytes data1m (1000000, 0);
    const Bytes kib (1024, 'a');
    const auto other = [] (size_t bytes) { return chunk ("junk", Bytes (bytes, 'j')); };
    // Sub-chunks count toward the 4 MiB total on top of the LIST around them. The 590 and 6 KiB
    // pair adds about 596 KiB twice, so with two 1 MiB chunks the sum is about 3240 KiB and
    // passes; 900 KiB more gives about 4140, over 4096. Counted once, that last file would reach
    // only about 3544 and pass.
    const auto sub = [] (size_t bytes) { return chunk ("ICMT", Bytes (bytes, 'c')); };
    const auto fmt = chunk ("fmt ", fmtPayload());

    const struct
    {
        const char* label;
        Bytes bytes;
        bool valid;
        // Data bytes divided by 4, taking only bytes that are present when the declared size is
        // too large. With data before ds64 the count also takes in the 36-byte ds64 chunk: (4000 +
        // 36) / 4 = 1009. A remainder gives no count rather than a rounded one.
        std::int64_t frames; // -1: no exact count
    } cases[] = {
        { "16-bit stereo, 1,000,000 data bytes", riff ({ fmt, chunk ("data", data1m) }), true, 250000 },
        { "data not a whole number of frames", riff ({ fmt, chunk ("data", Bytes (1000001, 0)) }), true, -1 },
        { "RF64 with ds64 data size", riff ({ ds64 (4000000), fmt, chunk ("data", Bytes (4000000, 0), 0xFFFFFFFFu) }, "RF64", 0xFFFFFFFFu), true, 1000000 },
        { "0xFFFFFFFF data size in a RIFF file", riff ({ fmt, chunk ("data", Bytes (4000, 0), 0xFFFFFFFFu) }), false, 1000 },
        { "RF64 data before ds64", riff ({ fmt, chunk ("data", Bytes (4000, 0), 0xFFFFFFFFu), ds64 (4000) }, "RF64"), false, 1009 }, // the data runs to the end of the file
        { "RF64 ds64 size beyond the file", riff ({ ds64 (1u << 30), fmt, chunk ("data", Bytes (4000, 0), 0xFFFFFFFFu) }, "RF64"), false, 1000 },
        { "2 MiB chunk of another id", riff ({ fmt, other (2u << 20), chunk ("data", kib) }), false, 256 },
        { "five 1 MiB chunks", riff ({ fmt, other (1u << 20), other (1u << 20), other (1u << 20), other (1u << 20), other (1u << 20), chunk ("data", kib) }), false, 256 },
        { "LIST of 600 KiB and two 1 MiB chunks", riff ({ fmt, listOf ({ sub (590u << 10), sub (6u << 10) }), other (1u << 20), other (1u << 20), chunk ("data", kib) }), true, 256 },
        { "LIST of 600 KiB counts twice toward 4 MiB", riff ({ fmt, listOf ({ sub (590u << 10), sub (6u << 10) }), other (1u << 20), other (1u << 20), other (900u << 10), chunk ("data", kib) }), false, 256 },
        { "LIST inside LIST", riff ({ fmt, listOf ({ listOf ({ sub (10) }) }), chunk ("data", kib) }), false, 256 },
        { "LIST sub-chunk past its end", riff ({ fmt, chunk ("LIST", [] { Bytes p; appendText (p, "INFO"); appendText (p, "ICMT"); appendLe (p, 100, 4); p.resize (40, 'x'); return p; }()), chunk ("data", kib) }), false, 256 },
        { "data but no fmt", riff ({ chunk ("data", kib) }), true, -1 },
        { "fmt but no data", riff ({ fmt }), false, -1 },
        { "zero-size chunk after fmt and data", riff ({ fmt, chunk ("data", kib), chunk ("zero", {}) }), false, 256 },
        { "zero-size chunk before data", riff ({ fmt, chunk ("zero", {}), chunk ("data", kib) }), false, -1 },
        { "fmt chunk size far past the file", riff ({ chunk ("fmt ", fmtPayload(), 0xFFFFFFF0u), chunk ("data", kib) }), false, -1 },
        { "data chunk size past the file", riff ({ fmt, chunk ("data", kib, 1u << 30) }, "RIFF", 2000), false, 256 },
        { "RIFF size larger than the file", riff ({ fmt, chunk ("data", kib) }, "RIFF", 1u << 20), false, 256 },
        { "extensible PCM", riff ({ chunk ("fmt ", fmtPayload (0xFFFE, 2, 16, pcmGuid)), chunk ("data", kib) }), true, 256 },
        { "extensible with an unknown sub-format", riff ({ chunk ("fmt ", fmtPayload (0xFFFE, 2, 16, unknownGuid)), chunk ("data", kib) }), true, -1 },
        { "fmt with other channels than the reader", riff ({ chunk ("fmt ", fmtPayload (1, 1, 16)), chunk ("data", kib) }), true, -1 },
        { "not WAVE", [&] { auto b = riff ({ fmt, chunk ("data", kib) }); std::copy_n ("AVI ", 4, b.begin() + 8); return b; }(), false, -1 },
        { "11 bytes", Bytes (11, 0), false, -1 },
    };

    TempDir dir;
    const ShapeOnlyReader reader (2, 16);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = dir.file ("case.wav");
        ASSERT_TRUE (writeBytes (file, c.bytes));
        EXPECT_EQ (validateWavChunks (file), c.valid);
        EXPECT_EQ (isWavStructureValid (file), c.valid);
        // The nonzero start value shows that a failed count writes 0 instead of leaving the
        // variable alone.
        std::int64_t frames = 12345;
        EXPECT_EQ (exactWavFramesFromChunks (file, reader, frames), c.frames >= 0);
        EXPECT_EQ (frames, std::max<std::int64_t> (0, c.frames));
    }
}

TEST (WavChunkChecksTest, TooManyChunksAreRefused)
{
    std::vector<Bytes> chunks { chunk ("fmt ", fmtPayload()) };
    // With fmt and data this makes 8194 chunks but only 16 KiB of padding payload, so the number
    // of chunks, not their size, gets the file refused.
    for (int i = 0; i < 8192; ++i)
        chunks.push_back (chunk ("pad ", { 1, 2 }));
    chunks.push_back (chunk ("data", Bytes (64, 0)));
    TempDir dir;
    const auto file = dir.file ("many.wav");
    ASSERT_TRUE (writeBytes (file, riff (chunks)));
    EXPECT_FALSE (validateWavChunks (file));
    std::int64_t frames = 0;
    EXPECT_FALSE (exactWavFramesFromChunks (file, ShapeOnlyReader (2, 16), frames));
}

TEST (WavChunkChecksTest, ExtensionsDecideWhatIsWalked)
{
    TempDir dir;
    const auto aiff = dir.file ("junk.aiff");
    ASSERT_TRUE (aiff.replaceWithText ("not audio at all"));
    // Passes although it is plain text, because this extension is not walked; true here says
    // nothing about the content.
    EXPECT_TRUE (isWavStructureValid (aiff));
    std::int64_t frames = 7;
    EXPECT_FALSE (exactWavLengthFromChunks (aiff, ShapeOnlyReader (2, 16), frames));
    EXPECT_EQ (frames, 0);
    EXPECT_FALSE (isWavStructureValid (dir.file ("missing.wav")));
    EXPECT_FALSE (isWavStructureValid (dir.path())); // a folder is not a file

    // A real file written by JUCE, with an upper-case extension.
    const auto wav = dir.file ("real.BWF");
    ASSERT_TRUE (writeWav (wav, 48000.0, 2, 12345, sine (440.0, 48000.0), 24));
    EXPECT_TRUE (isWavStructureValid (wav));
    juce::WavAudioFormat format;
    // The reader takes over the released stream, and the true argument has it deleted if opening
    // fails.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (exactWavLengthFromChunks (wav, *reader, frames));
    EXPECT_EQ (frames, 12345);
}
