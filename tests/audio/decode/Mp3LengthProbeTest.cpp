/*
 * Builds MP3 files from bytes and with LAME, and checks what probeMp3ExactLength reports for them:
 * frames, samples, sample rate, and whether that length is exact. The builders return byte strings
 * that the cases join into whole files; probeBytes writes such a string to a temporary file, since
 * the probe takes a file, and expectProbe compares the result. The built frames carry a valid
 * header and the right length but no real audio, which is enough for a walk from header to header.
 * The encoder test takes its expected counts from ffprobe instead.
 */
#include "audio/decode/Mp3LengthProbe.h"

#include "ByteFixtures.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// MPEG-1 Layer III, 128 kbit/s, no CRC, joint stereo: 417 bytes at 44.1 kHz
// (rate byte 0x90), 384 bytes at 48 kHz (0x94).
Bytes mp3Frame (std::uint8_t rateByte = 0x90, const std::string& tag = {})
{
    // The length follows from the header: 144 * 128000 / 44100 is 417.96, cut to 417, and at 48000
    // it is exactly 384. A frame of another length would put the next header where the walk does
    // not look for it.
    const int length = rateByte == 0x90 ? 417 : 384;
    Bytes f { 0xFF, 0xFB, rateByte, 0x44 };
    f.resize ((size_t) length, 0x00);
    // Offset 36 is the 4 header bytes plus the 32 bytes of side information of an MPEG-1 stereo
    // frame, the place where encoders put a Xing, Info or VBRI mark.
    if (! tag.empty())
        std::copy (tag.begin(), tag.end(), f.begin() + 36);
    return f;
}

Bytes frames (int count, std::uint8_t rateByte = 0x90)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        append (out, mp3Frame (rateByte));
    return out;
}

Bytes id3v2 (int payload)
{
    Bytes t { 'I', 'D', '3', 3, 0, 0 };
    // The size is stored seven bits to a byte, high bits first, so that no size byte looks like a
    // frame sync. 2000 becomes 0, 0, 15, 80, as 15 * 128 + 80 = 2000.
    for (int shift : { 21, 14, 7, 0 })
        t.push_back ((std::uint8_t) ((payload >> shift) & 0x7F));
    // The stored size leaves out the 10 header bytes, so the whole tag is payload + 10 bytes long.
    t.resize (t.size() + (size_t) payload, 0);
    return t;
}

Bytes id3v1()
{
    Bytes t { 'T', 'A', 'G' };
    // An ID3v1 tag has a fixed length of 128 bytes, the mark included.
    t.resize (128, 0x20);
    return t;
}

// An APE tag with header and footer around `items` bytes.
Bytes apeTag (int items = 40)
{
    const auto part = [&] (bool isHeader) {
        Bytes p;
        appendText (p, "APETAGEX");
        appendLe (p, 2000, 4);
        // The size field counts the items and the footer but not the header: 40 bytes of items
        // give 72 here, while the whole tag takes 104 bytes.
        appendLe (p, (std::uint64_t) items + 32, 4);
        appendLe (p, 1, 4);
        // Bit 31 says that the tag has a header, and bit 29, set only in the first part, that this
        // part is the header.
        appendLe (p, isHeader ? 0xA0000000u : 0x80000000u, 4);
        appendLe (p, 0, 8);
        return p;
    };
    Bytes t = part (true);
    t.resize (t.size() + (size_t) items, 'x');
    append (t, part (false));
    return t;
}

// An encoder's empty filler frame: side information that describes no audio
// and main data of 0xFF, cut short by `missing` bytes.
Bytes fillerFrame (int missing, bool spoilMainData = false)
{
    Bytes f = mp3Frame();
    const int mainData = 417 - 36;
    // The field counts bits: 381 bytes of main data make 3048, which fits its 12 bits (at most
    // 4095).
    const std::uint32_t part23 = 8u * (std::uint32_t) mainData; // bits 20..31 of the side information
    std::uint8_t* side = f.data() + 4;
    // Writes the 12 bits from the highest down. Bit 20 falls in side[2] under mask 0x08, and bit
    // 31 in side[3] under 0x01. The rest of the side information stays zero, so the frame claims
    // main data but no coded values.
    for (int i = 0; i < 12; ++i)
        if ((part23 >> (11 - i)) & 1u)
            side[(20 + i) / 8] |= (std::uint8_t) (0x80u >> ((20 + i) % 8));
    std::fill (f.begin() + 36, f.end(), 0xFF);
    if (spoilMainData)
        f[200] = 0x00;
    // Cut last, so that the header and the side information still describe a full frame of 417
    // bytes.
    f.resize (f.size() - (size_t) missing);
    return f;
}

Mp3LengthProbe probeBytes (const Bytes& bytes)
{
    TempDir dir;
    const auto file = dir.file ("probe.mp3");
    EXPECT_TRUE (writeBytes (file, bytes));
    return probeMp3ExactLength (file);
}

// Fits only the 44.1 kHz MPEG-1 frames built above, with 1152 samples each. When no frame is
// expected, the rate must be 0 as well.
void expectProbe (const Mp3LengthProbe& p, std::int64_t frames, bool exact, const std::string& label)
{
    SCOPED_TRACE (label);
    EXPECT_EQ (p.frameCount, frames);
    EXPECT_EQ (p.totalSamples, frames * 1152);
    EXPECT_EQ (p.exact, exact);
    EXPECT_EQ (p.sampleRate, frames > 0 ? 44100 : 0);
    EXPECT_FALSE (p.tooLarge);
}
} // namespace

TEST (Mp3LengthProbeTest, StructuralCases)
{
    const auto junk = [] (size_t n) { return Bytes (n, 0x00); };
    const struct
    {
        const char* label;
        Bytes bytes;
        std::int64_t frames;
        // False where bytes are left over that are neither a frame nor a tag, or where no length
        // can be given. A cut filler frame still counts as a whole one (11 frames, exact), because
        // the missing bytes carry no audio; a cut plain frame is dropped (10, not exact). Xing,
        // Info and VBRI frames are not counted: 1 + 1000 frames give 1000. Eight tags at the end
        // are accepted and a ninth is not.
        bool exact;
    } cases[] = {
        { "ID3v2, Xing frame, 1000 frames, ID3v1",
          [&] { Bytes b = id3v2 (2000); append (b, mp3Frame (0x90, "Xing")); append (b, frames (1000)); append (b, id3v1()); return b; }(),
          1000, true },
        { "Info frame", [&] { Bytes b = id3v2 (10); append (b, mp3Frame (0x90, "Info")); append (b, frames (1000)); append (b, id3v1()); return b; }(),
          1000, true },
        { "VBRI frame", [&] { Bytes b = mp3Frame (0x90, "VBRI"); append (b, frames (1000)); return b; }(), 1000, true },
        { "small junk before the first frame", [&] { Bytes b = junk (5000); append (b, frames (10)); return b; }(), 10, true },
        { "2 MiB of junk before the first frame", [&] { Bytes b = junk (2u << 20); append (b, frames (10)); return b; }(), 0, false },
        { "one byte after the last frame", [&] { Bytes b = frames (10); b.push_back (0x00); return b; }(), 10, false },
        { "three stray bytes after the last frame", [&] { Bytes b = frames (10); append (b, { 1, 2, 3 }); return b; }(), 10, false },
        { "last frame cut short by two bytes", [&] { Bytes b = frames (10); append (b, mp3Frame()); b.resize (b.size() - 2); return b; }(), 10, false },
        { "filler frame cut short by two bytes", [&] { Bytes b = frames (10); append (b, fillerFrame (2)); return b; }(), 11, true },
        { "filler frame cut short by one byte", [&] { Bytes b = frames (10); append (b, fillerFrame (1)); return b; }(), 11, true },
        { "filler frame with one byte of real data", [&] { Bytes b = frames (10); append (b, fillerFrame (2, true)); return b; }(), 10, false },
        { "frames switch from 44.1 to 48 kHz", [&] { Bytes b = frames (10); append (b, frames (10, 0x94)); return b; }(), 0, false },
        { "APE tag and ID3v1 at the end", [&] { Bytes b = frames (10); append (b, apeTag()); append (b, id3v1()); return b; }(), 10, true },
        { "eight trailing tags", [&] { Bytes b = frames (10); for (int i = 0; i < 4; ++i) { append (b, apeTag()); append (b, id3v1()); } return b; }(), 10, true },
        { "nine trailing tags", [&] { Bytes b = frames (10); append (b, id3v1()); for (int i = 0; i < 4; ++i) { append (b, apeTag()); append (b, id3v1()); } return b; }(), 10, false },
        { "empty file", {}, 0, false },
        { "ID3v2 tag larger than the file", id3v2 (100), 0, false },
        { "only a Xing frame", mp3Frame (0x90, "Xing"), 0, false },
    };
    for (const auto& c : cases)
        expectProbe (probeBytes (c.bytes), c.frames, c.exact, c.label);

    EXPECT_EQ (probeMp3ExactLength (juce::File ("/nonexistent/file.mp3")).frameCount, 0);
}

TEST (Mp3LengthProbeTest, FilesOver256MiBStopAfterTheFirstFrame)
{
    TempDir dir;
    const auto file = dir.file ("huge.mp3");
    Bytes b = frames (20);
    ASSERT_TRUE (writeBytes (file, b));
    // The 20 frames take 8340 bytes; the rest, up to 300 MiB, is a hole that reads as zeros.
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), 300ll << 20), 0); // sparse
    const auto p = probeMp3ExactLength (file);
    EXPECT_TRUE (p.tooLarge);
    // One frame although 20 are there: above the limit the walk does not go on. Since exact is
    // true here too, tooLarge has to be looked at before the count is taken for the file's length.
    EXPECT_EQ (p.frameCount, 1);
    EXPECT_EQ (p.totalSamples, 1152);
    EXPECT_TRUE (p.exact);
}

// Real encoder output: the walk counts exactly the audio packets ffprobe
// finds, times the samples per frame of the MPEG version.
TEST (Mp3LengthProbeTest, EncodedFilesMatchFfprobePacketCounts)
{
    ASSERT_TRUE (haveProgram ("lame") && haveProgram ("ffprobe"));
    TempDir dir;
    const auto wav = dir.file ("source.wav");
    // 132423 samples are not a multiple of 1152, so the encoder has to fill up its last frame.
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100 * 3 + 123, sine (440.0, 44100.0)));
    const auto monoWav = dir.file ("mono.wav");
    ASSERT_TRUE (writeWav (monoWav, 44100.0, 1, 44100 * 2 + 7, sine (300.0, 44100.0)));

    const struct
    {
        const char* name;
        std::vector<std::string> lameArgs;
        bool mono;
        int rate;
        // MPEG-1 rates (32, 44.1 and 48 kHz) code 1152 samples in a frame; the lower rates of
        // MPEG-2 and 2.5 code 576.
        int samplesPerFrame;
    } cases[] = {
        { "cbr44", { "-b", "128" }, false, 44100, 1152 },
        { "vbr44", { "-V", "2" }, false, 44100, 1152 },
        { "cbr48", { "-b", "192", "--resample", "48" }, false, 48000, 1152 },
        { "cbr32mono", { "-b", "64", "--resample", "32", "-m", "m" }, true, 32000, 1152 },
        { "mpeg2_22", { "-b", "64", "--resample", "22.05" }, false, 22050, 576 },
        { "mpeg2_16mono", { "-b", "32", "--resample", "16", "-m", "m" }, true, 16000, 576 },
        { "mpeg25_11", { "-b", "32", "--resample", "11.025" }, false, 11025, 576 },
        { "mpeg25_8", { "-b", "16", "--resample", "8" }, false, 8000, 576 },
        { "tagged", { "-b", "128", "--add-id3v2", "--tt", "Title", "--ta", "Artist" }, false, 44100, 1152 },
        { "crc", { "-b", "128", "-p" }, false, 44100, 1152 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mp3 = dir.file (juce::String (c.name) + ".mp3");
        std::vector<std::string> argv { "lame", "--quiet" };
        argv.insert (argv.end(), c.lameArgs.begin(), c.lameArgs.end());
        argv.push_back ((c.mono ? monoWav : wav).getFullPathName().toStdString());
        argv.push_back (mp3.getFullPathName().toStdString());
        ASSERT_EQ (runCommand (argv).exitCode, 0);

        const auto packets = runCommand ({ "ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0",
                                           "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                                           mp3.getFullPathName().toStdString() },
                                         false);
        const auto expectedFrames = juce::String (packets.output).trim().getLargeIntValue();
        // Empty or unreadable output turns into 0. Stopping here keeps a failed ffprobe run from
        // agreeing with a probe that found nothing.
        ASSERT_GT (expectedFrames, 0);

        const auto p = probeMp3ExactLength (mp3);
        EXPECT_EQ (p.frameCount, expectedFrames);
        EXPECT_EQ (p.totalSamples, expectedFrames * c.samplesPerFrame);
        EXPECT_EQ (p.sampleRate, c.rate);
        EXPECT_TRUE (p.exact);
    }
}
