/*
 * Exercises the files of the media cache on a real temporary directory: content keys, file names,
 * clearing, and the writers and readers of the .pcm, .wf and .json formats. Most tests write a
 * file with the cache's own writer or build one by hand, then read it back and look at both the
 * result and the flags. The readers' damaged flag is what separates a broken file from an ordinary
 * miss such as a wrong rate or an absent file. The helpers at the top make raw files, PCM headers
 * with chosen figures and recognisable sample data.
 */
#include "audio/cache/MediaCacheFiles.h"
#include "platform/FolderWalk.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

using namespace tarvelo;
using tarvelo::test::TempDir;

namespace
{
// Creates the parent folders and returns the file, so that a call can stand directly inside an
// expectation or an array initialiser.
juce::File writeRawBytes (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    if (size == 0) // replaceWithData deletes the file for no data
        file.create();
    else
        file.replaceWithData (data, size);
    return file;
}

// A .pcm header followed by `payloadBytes` zero bytes (sparse when large).
juce::File writePcmHeader (const juce::File& file, const char* magic, int version, int channels, int rate,
                           juce::int64 frames, juce::int64 payloadBytes)
{
    // The header is 24 bytes: 4 of magic, three 4-byte integers for version, channels and rate,
    // and an 8-byte frame count. JUCE writes these integers little-endian.
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    out.writeInt (version);
    out.writeInt (channels);
    out.writeInt (rate);
    out.writeInt64 (frames);
    writeRawBytes (file, out.getData(), out.getDataSize());
    // Growing the file fills the new part with zeros without writing them from here, so a payload
    // of several gigabytes needs no buffer. The 24 is the header size, so payloadBytes counts
    // sample data alone.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (24 + payloadBytes));
    return file;
}

// At a given frame, neighbouring channels differ by 0.1, so swapped or misplaced channels show up.
// Frame 0 is -0.25 in channel 0 and -0.15 in channel 1. In the long files the values climb to
// about 6, so samples outside -1 to 1 have to survive as well.
juce::AudioBuffer<float> ramp (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float) (c * 100000 + i) * 1.0e-6f - 0.25f);
    return b;
}

// Searches subfolders too, so a temporary file left beside a target deep in the tree is counted.
std::vector<juce::File> filesIn (const juce::File& folder)
{
    std::vector<juce::File> out;
    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        out.push_back (e.getFile());
    return out;
}
} // namespace

TEST (MediaCacheFilesTest, KeyIsFnv1aOfTheBytesMixedWithTheSize)
{
    TempDir dir;
    // An empty file still has a key. That keeps it apart from a missing file or a folder, for
    // which the end of this test expects an empty string.
    const struct { const char* name; std::string bytes; const char* key; } cases[] = {
        { "empty", "", "af63bd4c8601b7df" },
        { "abc", "abc", "fc17b883ee074f58" },
    };
    for (auto& c : cases)
        EXPECT_EQ (computeMediaCacheKey (writeRawBytes (dir.file (c.name), c.bytes.data(), c.bytes.size())),
                   juce::String (c.key)) << c.name;

    // Content, not path: a copy elsewhere hits, one changed byte misses.
    std::string big (200000, 'x');
    const auto a = computeMediaCacheKey (writeRawBytes (dir.file ("a/one.wav"), big.data(), big.size()));
    EXPECT_EQ (computeMediaCacheKey (writeRawBytes (dir.file ("b/two.wav"), big.data(), big.size())), a);
    // The changed byte lies far into the file and the size stays the same, so the key can differ
    // only if the hash reads that deep.
    big[150000] = 'y';
    EXPECT_NE (computeMediaCacheKey (writeRawBytes (dir.file ("c/three.wav"), big.data(), big.size())), a);
    EXPECT_EQ (a.length(), 16);

    EXPECT_TRUE (computeMediaCacheKey (dir.file ("missing.wav")).isEmpty());
    EXPECT_TRUE (computeMediaCacheKey (dir.path()).isEmpty());
}

TEST (MediaCacheFilesTest, FileNames)
{
    // The path need not exist, since these calls only put names together: one subfolder and one
    // extension for each kind of file.
    const juce::File root ("/x/cache");
    EXPECT_EQ (mediaCacheAudioFile (root, "k").getFullPathName(), "/x/cache/audio/k.pcm");
    EXPECT_EQ (mediaCacheWaveformFile (root, "k").getFullPathName(), "/x/cache/waveforms/k.wf");
    EXPECT_EQ (mediaCacheMetaFile (root, "k").getFullPathName(), "/x/cache/meta/k.json");
}

TEST (MediaCacheFilesTest, CacheFileNamesAreKeysAndTheirTemporarySiblings)
{
    // A name passes if it is 16 hex digits in either case, optionally followed by _temp and hex
    // digits, and ends in the extension asked for. The second temporary row has nine digits after
    // the marker, so their number is not fixed at eight. Clearing relies on this rule to leave
    // foreign files alone, so loosening it risks deleting a user's data.
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "0123456789abcdef.pcm", ".pcm", true },
        { "0123456789ABCDEF.wf", ".wf", true },
        { "00000000000000aa.json", ".json", true },
        { "0123456789abcdef_temp1a2b3c4d.pcm", ".pcm", true },
        { "0123456789abcdef_temp1a2b3c4d2.json", ".json", true },
        { "0123456789abcdef.pcm", ".wf", false },       // another folder's extension
        { "0123456789abcde.pcm", ".pcm", false },       // 15 digits
        { "0123456789abcdefa.pcm", ".pcm", false },     // 17 digits
        { "0123456789abcdeg.pcm", ".pcm", false },      // not hex
        { "0123456789abcdef_temp.pcm", ".pcm", false }, // no digits after the marker
        { "0123456789abcdef_tempxyz.pcm", ".pcm", false },
        { "0123456789abcdef_copy12.pcm", ".pcm", false },
        { "notes.txt", ".pcm", false },
        { "show.pcm", ".pcm", false },
        { "0123456789abcdef.pcm.bak", ".pcm", false },
    };
    for (const auto& [name, extension, expected] : cases)
        EXPECT_EQ (isMediaCacheFileName (name, extension), expected) << name << " " << extension;
}

TEST (MediaCacheFilesTest, ClearingRemovesOnlyTheCachesOwnFiles)
{
    TempDir dir;
    const auto root = dir.file ("picked");
    const char byte = 1;
    // One file of each kind under a proper key, plus a temporary sibling such as an interrupted
    // write could leave behind.
    const juce::File cacheFiles[] = {
        writeRawBytes (mediaCacheAudioFile (root, "0123456789abcdef"), &byte, 1),
        writeRawBytes (mediaCacheWaveformFile (root, "0123456789abcdef"), &byte, 1),
        writeRawBytes (mediaCacheMetaFile (root, "0123456789abcdef"), &byte, 1),
        writeRawBytes (root.getChildFile ("audio/0123456789abcdef_temp5f3e2a1b.pcm"), &byte, 1),
    };
    // Each of these breaks a different condition: a foreign name, a valid name one folder too
    // deep, a .pcm in the meta folder, a valid name directly in the root, and an unrelated folder.
    // The user may pick a folder that already holds other things, so all five must survive.
    const juce::File kept[] = {
        writeRawBytes (root.getChildFile ("audio/notes.txt"), &byte, 1),
        writeRawBytes (root.getChildFile ("audio/live/0123456789abcdef.pcm"), &byte, 1),
        writeRawBytes (root.getChildFile ("meta/0123456789abcdef.pcm"), &byte, 1),
        writeRawBytes (root.getChildFile ("0123456789abcdef.json"), &byte, 1),
        writeRawBytes (root.getChildFile ("show/intro.wav"), &byte, 1),
    };

    // The return value is the number of files deleted, temporary sibling included.
    EXPECT_EQ (clearMediaCacheFolder (root), 4);
    for (const auto& f : cacheFiles)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();
    // The three folders stay in place even when clearing empties them, as happens to waveforms
    // here.
    for (auto sub : { "audio", "waveforms", "meta" })
        EXPECT_TRUE (root.getChildFile (sub).isDirectory()) << sub;
    // Five files of one byte each are left, so the byte total also shows that nothing else
    // remains.
    EXPECT_EQ (platform::folderBytesBelow (root), 5);
    // A folder that does not exist and an empty File both count as nothing to clear.
    EXPECT_EQ (clearMediaCacheFolder (dir.file ("missing")), 0);
    EXPECT_EQ (clearMediaCacheFolder ({}), 0);
}

TEST (MediaCacheFilesTest, PcmRoundTripsAndAcceptsOnlyTheStoredRate)
{
    TempDir dir;
    // Several blocks and a ragged tail; and a file long enough to be read in
    // parts by several threads at once (three where there are the cores),
    // with a frame count that does not divide among them.
    for (const int frames : { 70001, 6 * 1024 * 1024 + 5 })
    for (int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (testing::Message() << frames << " frames");
        const auto file = dir.file ("audio/k" + juce::String (channels) + "-" + juce::String (frames) + ".pcm");
        const auto samples = ramp (channels, frames);
        // The fractional rate is deliberate: the header holds an integer, so 44100.4 is stored as
        // 44100, which the read at offset 12 confirms.
        ASSERT_TRUE (writeMediaCachePcm (file, samples, 44100.4));
        // Each sample takes 4 bytes after the 24-byte header, so 70001 frames in 2 channels make
        // 24 + 560008 = 560032 bytes. The cast keeps the product in 64 bits.
        EXPECT_EQ (file.getSize(), 24 + 4 * channels * (juce::int64) frames);

        juce::FileInputStream in (file);
        // Skips magic, version and channel count, 4 bytes each, to land on the rate.
        in.setPosition (12);
        EXPECT_EQ (in.readInt(), 44100);

        SampleBuffer back;
        // Starts as true so that the check below proves a good read clears the flag.
        bool damaged = true;
        // 44101.0 is exactly 1 Hz from the stored 44100 and is accepted. The 44101.5 tried further
        // down is 1.5 Hz away and is refused.
        ASSERT_TRUE (readMediaCachePcm (file, back, 44101.0, &damaged));
        EXPECT_FALSE (damaged);
        ASSERT_EQ (back.audio.getNumChannels(), channels);
        ASSERT_EQ (back.audio.getNumSamples(), frames);
        // Compared exactly, without tolerance, because the samples are stored as floats and must
        // come back unchanged.
        for (int c = 0; c < channels; ++c)
            EXPECT_TRUE (std::equal (back.audio.getReadPointer (c), back.audio.getReadPointer (c) + frames,
                                     samples.getReadPointer (c))) << channels << " channels, channel " << c;

        SampleBuffer other;
        EXPECT_FALSE (readMediaCachePcm (file, other, 44101.5, &damaged));
        EXPECT_FALSE (damaged) << "a rate mismatch is an ordinary miss";
        // A file at the wrong rate is left where it is.
        EXPECT_TRUE (file.existsAsFile());
    }
}

TEST (MediaCacheFilesTest, DamagedPcmFilesAreAMissNeverACrash)
{
    TempDir dir;
    // Ten frames in 2 channels need 80 bytes, so 79 and 81 are both refused: the size must fit
    // exactly. The rows without channels or frames have a payload of 0, which agrees with their
    // header, so only a check for zero can catch them. In the last row the frame count times 4
    // bytes is already 2^64, beyond 64-bit arithmetic, so a plain multiplication cannot be used to
    // test the size.
    const struct { const char* name; const char* magic; int version, channels; juce::int64 frames, payload; } cases[] = {
        { "version 1", "TVPC", 1, 2, 10, 80 },
        { "no channels", "TVPC", 2, 0, 10, 0 },
        { "no frames", "TVPC", 2, 2, 0, 0 },
        { "bad magic", "TVPX", 2, 2, 10, 80 },
        { "truncated", "TVPC", 2, 2, 10, 79 },
        { "oversized", "TVPC", 2, 2, 10, 81 },
        { "header claims more", "TVPC", 2, 2, 1000000000, 80 },
        { "negative frames", "TVPC", 2, 2, -10, 80 },
        // 4 GiB claimed and present (sparse): would wrap a 32-bit byte count.
        { "frames beyond int32", "TVPC", 2, 1, (juce::int64) 1 << 31, (juce::int64) 4 << 31 },
        { "size overflow", "TVPC", 2, 0x7fffffff, (juce::int64) 1 << 62, 8 },
    };
    for (auto& c : cases)
    {
        const auto file = writePcmHeader (dir.file (juce::String (c.name) + ".pcm"), c.magic, c.version, c.channels,
                                          48000, c.frames, c.payload);
        SampleBuffer b;
        bool damaged = false;
        // The wanted rate equals the one in the header, so a refusal here cannot be a mere rate
        // mismatch.
        EXPECT_FALSE (readMediaCachePcm (file, b, 48000.0, &damaged)) << c.name;
        EXPECT_TRUE (damaged) << c.name;
        EXPECT_EQ (b.audio.getNumSamples(), 0) << c.name << ": nothing allocated";
    }

    // The 8 bytes passed below leave out the literal's terminator and end after the version, well
    // short of the 24-byte header.
    const char shortHeader[] = "TVPC\2\0\0\0";
    SampleBuffer b;
    bool damaged = false;
    EXPECT_FALSE (readMediaCachePcm (writeRawBytes (dir.file ("short.pcm"), shortHeader, 8), b, 48000.0, &damaged));
    EXPECT_TRUE (damaged);
    // The flag is still true from the short file, so this also shows that a missing file resets
    // it.
    EXPECT_FALSE (readMediaCachePcm (dir.file ("missing.pcm"), b, 48000.0, &damaged));
    EXPECT_FALSE (damaged);
}

TEST (MediaCacheFilesTest, WritersReplaceTheTargetWholeOrNotAtAll)
{
    TempDir dir;
    const auto file = dir.file ("audio/k.pcm");
    // Leaves a valid file of 24 + 80 = 104 bytes at the target for the stopped write to threaten.
    ASSERT_TRUE (writeMediaCachePcm (file, ramp (2, 10), 48000.0));
    const auto before = file.getSize();

    // Stopped after the first block: the old file stays, no temporary is left.
    int asked = 0;
    // The callback answers false the first time and true from the second on, so the write has
    // begun when it is told to stop.
    EXPECT_FALSE (writeMediaCachePcm (file, ramp (2, 200000), 48000.0, [&] { return ++asked > 1; }));
    EXPECT_GT (asked, 1);
    // Size is enough to tell the two apart: a finished write of 200000 frames would be 1600024
    // bytes.
    EXPECT_EQ (file.getSize(), before);
    EXPECT_EQ (filesIn (dir.path()).size(), 1u);

    // Nothing to write, or nowhere to write it.
    EXPECT_FALSE (writeMediaCachePcm (dir.file ("empty.pcm"), juce::AudioBuffer<float> (2, 0), 48000.0));
    // A plain file stands where the parent folder would have to be, so the folder cannot be
    // created. This fails for every user, whereas a permission bit would not stop root.
    writeRawBytes (dir.file ("blocker"), "x", 1);
    EXPECT_FALSE (writeMediaCachePcm (dir.file ("blocker/k.pcm"), ramp (1, 10), 48000.0));
    EXPECT_FALSE (writeMediaCacheWaveform (dir.file ("blocker/k.wf"), { -0.5f }, { 0.5f }));
    EXPECT_FALSE (writeMediaCacheMeta (dir.file ("blocker/k.json"), SampleBuffer()));
    // Refused because there are no points at all; the next call is refused because one minimum
    // cannot pair with two maximums.
    EXPECT_FALSE (writeMediaCacheWaveform (dir.file ("w.wf"), {}, {}));
    EXPECT_FALSE (writeMediaCacheWaveform (dir.file ("w.wf"), { 0.0f }, { 0.0f, 1.0f }));
    // Only k.pcm and blocker remain, so none of the refused writes left a target or a temporary
    // behind.
    EXPECT_EQ (filesIn (dir.path()).size(), 2u);
}

TEST (MediaCacheFilesTest, WaveformRoundTripsAndRefusesLyingCounts)
{
    TempDir dir;
    const auto file = dir.file ("waveforms/k.wf");
    const std::vector<float> mins { -0.5f, -0.25f, 0.0f }, maxs { 0.5f, 0.75f, 1.0f };
    ASSERT_TRUE (writeMediaCacheWaveform (file, mins, maxs));
    // A 16-byte header and two 4-byte floats per point: three points make 40 bytes, the full size
    // used in the damage table.
    EXPECT_EQ (file.getSize(), 16 + 8 * 3);

    // The reserved field is ignored.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Offset 12 is the last header field, after magic at 0, version at 4 and count at 8.
    bytes[12] = 7;
    file.replaceWithData (bytes.getData(), bytes.getSize());
    std::vector<float> readMins, readMaxs;
    bool damaged = true;
    ASSERT_TRUE (readMediaCacheWaveform (file, readMins, readMaxs, &damaged));
    EXPECT_FALSE (damaged);
    EXPECT_EQ (readMins, mins);
    EXPECT_EQ (readMaxs, maxs);

    // Each row overwrites one byte of the good file and then cuts it to the given size. A count of
    // 100 would need 16 + 800 = 816 bytes where only 40 exist, so the count has to be checked
    // against the file before it is used. The last two rows are about length: 39 loses a byte of
    // the last value and 12 ends inside the header.
    const struct { const char* name; int offset; char value; juce::int64 size; } damage[] = {
        { "count beyond the file", 8, 100, 40 },
        { "count zero", 8, 0, 40 },
        { "version 1", 4, 1, 40 },
        { "bad magic", 0, 'X', 40 },
        { "truncated", 0, 'T', 39 },
        { "header only", 0, 'T', 12 },
    };
    for (auto& d : damage)
    {
        // Starts from the good bytes each time, so that one row's damage does not carry over to
        // the next.
        juce::MemoryBlock copy (bytes);
        copy[(size_t) d.offset] = d.value;
        copy.setSize ((size_t) d.size);
        const auto bad = writeRawBytes (dir.file (juce::String (d.name) + ".wf"), copy.getData(), copy.getSize());
        EXPECT_FALSE (readMediaCacheWaveform (bad, readMins, readMaxs, &damaged)) << d.name;
        EXPECT_TRUE (damaged) << d.name;
    }
}

TEST (MediaCacheFilesTest, MetaRoundTripsItsFiguresAsCrLfJsonWithoutBom)
{
    TempDir dir;
    const auto file = dir.file ("meta/k.json");
    // The figures agree with each other, 480 frames at 48 kHz being 0.01 s. The decibel values
    // have awkward digits on purpose, because they must return as the same float after passing
    // through decimal text. The quotes in the path need escaping in JSON.
    SampleBuffer b;
    b.audio.setSize (2, 480);
    b.sampleRate = 48000.0;
    b.lengthSeconds = 0.01;
    b.peakDb = -0.123456789f;
    b.rmsDb = -17.3f;
    b.lufsDb = -14.000001f;
    b.truePeakDb = 0.7f;
    b.sourceChannels = 6;
    b.sourcePath = "/media/Jingle \"one\".wav";
    b.cacheKey = "0123456789abcdef";
    ASSERT_TRUE (writeMediaCacheMeta (file, b));

    juce::MemoryBlock raw;
    file.loadFileAsData (raw);
    const auto text = raw.toString();
    EXPECT_EQ (text[0], '{');
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CR LF pairs removed, any line feed left over would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // Starting at -1 makes one comparison do two jobs: a missing key gives -1 and fails, and a key
    // found before its predecessor fails too.
    int last = -1;
    for (auto key : { "version", "sampleRate", "channels", "frames", "lengthSeconds", "peakDb", "rmsDb", "lufsDb",
                      "truePeakDb", "sourceChannels", "sourcePath", "sha" })
    {
        const int at = text.indexOf ("\"" + juce::String (key) + "\"");
        EXPECT_GT (at, last) << key;
        last = at;
    }

    SampleBuffer back;
    bool rejected = true, damaged = true;
    // 0.9 Hz away is still a match, and the rate handed back is the stored 48000.0, not the one
    // asked for.
    ASSERT_TRUE (readMediaCacheMeta (file, back, 48000.9, &rejected, &damaged));
    EXPECT_FALSE (rejected);
    EXPECT_FALSE (damaged);
    EXPECT_EQ (back.sampleRate, 48000.0);
    EXPECT_EQ (back.lengthSeconds, 0.01);
    EXPECT_EQ (back.peakDb, b.peakDb);
    EXPECT_EQ (back.rmsDb, b.rmsDb);
    EXPECT_EQ (back.lufsDb, b.lufsDb);
    EXPECT_EQ (back.truePeakDb, b.truePeakDb);
    EXPECT_EQ (back.sourceChannels, 6);
    EXPECT_EQ (back.cacheKey, b.cacheKey);
    EXPECT_TRUE (back.sourcePath.isEmpty()) << "the path is for inspection only";
    EXPECT_EQ (back.loudnessFault.kind, LoudnessFaultKind::none);

    // 1.5 Hz away is a miss, but the file itself is sound, so it is not reported as damaged.
    EXPECT_FALSE (readMediaCacheMeta (file, back, 48001.5, &rejected, &damaged));
    EXPECT_FALSE (damaged);
}

TEST (MediaCacheFilesTest, MetaLoudnessPlausibility)
{
    TempDir dir;
    // Three outcomes are told apart: accepted, possibly with a fault noted; rejected, meaning
    // sound JSON whose figures cannot be used; and damaged. An implausible loudness of 50 or a
    // true peak of 30 on a stereo source is accepted, but lufsDb becomes -200 and a fault says
    // why. The same peak with 0 source channels is rejected. The peak limit depends on the channel
    // count, as 28 passes for six channels. Absent figures read as 0.
    const struct
    {
        const char* json;
        bool accepted, rejected, damaged;
        float lufs;
        LoudnessFaultKind fault;
    } cases[] = {
        { R"({"version":2,"sampleRate":48000,"lufsDb":50,"sourceChannels":2})", true, false, false, -200.0f, LoudnessFaultKind::cachePersistedImplausible },
        { R"({"version":2,"sampleRate":48000,"lufsDb":-14,"truePeakDb":30,"sourceChannels":0})", false, true, false, -14.0f, LoudnessFaultKind::none },
        { R"({"version":2,"sampleRate":48000,"lufsDb":-14,"truePeakDb":30,"sourceChannels":2})", true, false, false, -200.0f, LoudnessFaultKind::truePeakImplausible },
        { R"({"version":2,"sampleRate":48000,"lufsDb":-14,"truePeakDb":24,"sourceChannels":2})", true, false, false, -14.0f, LoudnessFaultKind::none },
        { R"({"version":2,"sampleRate":48000,"lufsDb":-14,"truePeakDb":28,"sourceChannels":6})", true, false, false, -14.0f, LoudnessFaultKind::none },
        { R"({"version":2,"sampleRate":48000})", true, false, false, 0.0f, LoudnessFaultKind::none },
        { R"({"version":1,"sampleRate":48000})", false, false, true, 0.0f, LoudnessFaultKind::none },
        { R"([2, 48000])", false, false, true, 0.0f, LoudnessFaultKind::none },
        { "not json at all", false, false, true, 0.0f, LoudnessFaultKind::none },
    };
    int i = 0;
    for (auto& c : cases)
    {
        const auto file = dir.file ("m" + juce::String (i++) + ".json");
        file.replaceWithText (c.json);
        SampleBuffer b;
        bool rejected = false, damaged = false;
        EXPECT_EQ (readMediaCacheMeta (file, b, 48000.0, &rejected, &damaged), c.accepted) << c.json;
        EXPECT_EQ (rejected, c.rejected) << c.json;
        EXPECT_EQ (damaged, c.damaged) << c.json;
        // The lufs and fault columns count only for accepted rows; in the others they are fillers.
        if (c.accepted)
        {
            EXPECT_EQ (b.lufsDb, c.lufs) << c.json;
            EXPECT_EQ (b.loudnessFault.kind, c.fault) << c.json;
        }
    }
}
