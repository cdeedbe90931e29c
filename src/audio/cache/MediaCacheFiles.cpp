/*
 * Keeps decoded audio, waveform peaks and measurements on disk in three files per source, named by
 * a hash of the source's bytes. computeMediaCacheKey yields the key, the path functions turn it
 * into file names, and the write and read functions work on such files. Writers fill a temporary
 * sibling and move it over the target, so a write that fails midway leaves the earlier file in
 * place. Readers check version and structure first and report a damaged file apart from a plain
 * miss. No state outlives a call.
 */
#include "audio/cache/MediaCacheFiles.h"

#include "platform/MemoryAdvice.h"
#include "platform/SystemResources.h"

#include "audio/LargeAudioBlocks.h"
#include "model/LoudnessBounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace tarvelo
{

namespace
{
// Shared by all three formats and compared for equality, so raising it makes every file written
// before count as damaged.
constexpr int cacheFileVersion = 2;
// Magic, version, channels and rate at 4 bytes each, then the frame count at 8.
constexpr juce::int64 pcmHeaderBytes = 24;
// Four words of 4 bytes: magic, version, count and a zero.
constexpr juce::int64 waveformHeaderBytes = 16;
// A larger meta file is not loaded at all and counts as damaged.
constexpr juce::int64 maxMetaBytes = 4 * 1024 * 1024;
// Frames per block when streaming samples to or from a .pcm file.
constexpr int pcmBlockFrames = 32768;
// A cache file of at least this many frames is read by two threads at once
// (half each), about a minute and a half of stereo at 48 kHz; a longer one
// by up to four (a part each of at least half as many frames), never more
// than there are cores.
constexpr int parallelFillFrames = 4 * 1024 * 1024;
// Also the size of the fixed arrays in readMediaCachePcm, one slot per part.
constexpr int maxFillParts = 4;

void setFlag (bool* flag, bool value) noexcept
{
    if (flag != nullptr)
        *flag = value;
}

// Reads exactly `bytes` bytes, tolerating short reads; false on end of file or error.
bool readFully (juce::InputStream& in, void* dest, size_t bytes)
{
    auto* out = static_cast<char*> (dest);
    while (bytes > 0)
    {
        // The stream takes an int, so a request above 1 GiB is split.
        const int chunk = (int) std::min<size_t> (bytes, 1u << 30);
        const int got = in.read (out, chunk);
        if (got <= 0)
            return false;
        out += got;
        bytes -= (size_t) got;
    }
    return true;
}

// In place, for floats read from a file as little-endian bytes.
void fromLittleEndian (float* data, size_t count) noexcept
{
   #if JUCE_LITTLE_ENDIAN
    juce::ignoreUnused (data, count);
   #else
    for (size_t i = 0; i < count; ++i)
    {
        // The swapped bits may form any float pattern, so they travel as an integer and are copied
        // by bytes.
        juce::uint32 bits;
        std::memcpy (&bits, data + i, sizeof bits);
        bits = juce::ByteOrder::swap (bits);
        std::memcpy (data + i, &bits, sizeof bits);
    }
   #endif
}

// The index runs on through all the loops: a few single frames up to alignment, then one of the
// two blocks of four, then the tail. The three ranges must not overlap.
void deinterleaveStereo (const float* __restrict src, float* __restrict left, float* __restrict right, int frames) noexcept
{
    int i = 0;
   #if defined (__SSE2__)
    // Four frames at a time: even lanes go left, odd lanes right. The
    // channels are far larger than any cache and read much later: where
    // both are aligned, the stores go straight to memory (no read of the
    // lines they replace, no eviction of the block being read).
    const auto aligned = [] (const float* p) { return ((std::uintptr_t) p & 15u) == 0; };
    // Floats on 4-byte addresses need at most three steps to a 16-byte boundary. If left and right
    // are offset differently they never align together, and the limit of four ends the search.
    for (; i < frames && ! (aligned (left + i) && aligned (right + i)) && i < 4; ++i)
    {
        left[i] = src[2 * i];
        right[i] = src[2 * i + 1];
    }
    // Asked again because the loop above also ends at its limit or when the frames run out; a
    // streaming store to an unaligned address would fault.
    if (aligned (left + i) && aligned (right + i))
    {
        for (; i + 4 <= frames; i += 4)
        {
            const __m128 a = _mm_loadu_ps (src + 2 * i);
            const __m128 b = _mm_loadu_ps (src + 2 * i + 4);
            // With a = L0 R0 L1 R1 and b = L2 R2 L3 R3, this picks L0 L1 L2 L3 and the next line
            // R0 R1 R2 R3.
            _mm_stream_ps (left + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_stream_ps (right + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        }
        // Streaming stores are weakly ordered; the fence makes them visible before anything this
        // thread stores later, such as the sign that its part is done.
        _mm_sfence();
    }
    // Does the work for unaligned channels; after the streaming loop fewer than four frames are
    // left and it is passed over.
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 a = _mm_loadu_ps (src + 2 * i);
        const __m128 b = _mm_loadu_ps (src + 2 * i + 4);
        _mm_storeu_ps (left + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }
   #endif
    for (; i < frames; ++i)
    {
        left[i] = src[2 * i];
        right[i] = src[2 * i + 1];
    }
}

float littleEndianFloat (const char* p) noexcept
{
    const auto bits = juce::ByteOrder::littleEndianInt (p);
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

// The destination needs room for four bytes per float.
void appendLittleEndianFloats (const float* src, size_t count, char* dest) noexcept
{
   #if JUCE_LITTLE_ENDIAN
    std::memcpy (dest, src, count * sizeof (float));
   #else
    for (size_t i = 0; i < count; ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, src + i, sizeof bits);
        bits = juce::ByteOrder::swap (bits);
        std::memcpy (dest + i * sizeof bits, &bits, sizeof bits);
    }
   #endif
}

// Opens a buffered stream on a temporary sibling of the target, lets `write`
// fill it, and moves it over the target only when every byte reached the disk.
bool writeViaTemporary (const juce::File& target, const std::function<bool (juce::FileOutputStream&)>& write)
{
    target.getParentDirectory().createDirectory();
    // Its destructor deletes the sibling if it is still there, which cleans up after each early
    // return below.
    juce::TemporaryFile temp (target);
    {
        // The stream lives in its own scope so that it is closed before the move; Windows does not
        // replace a file with one that is still open.
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return false;
        if (! write (out))
            return false;
        // Pushes out the last buffered bytes first, so that a full disk shows in the status and
        // not only when the stream closes.
        out.flush();
        if (! out.getStatus().wasOk())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

void writeMagicAndVersion (juce::OutputStream& out, const char* magic)
{
    // Takes exactly four characters, without a terminator. writeInt stores little-endian, as the
    // readers expect.
    out.write (magic, 4);
    out.writeInt (cacheFileVersion);
}
} // namespace

// The key depends on content and size alone, so a renamed or moved source keeps its cache files.
// An empty string means the source is missing, cannot be opened, or the caller asked to stop.
juce::String computeMediaCacheKey (const juce::File& source, const DecodeStopPredicate& shouldStop)
{
    if (! source.existsAsFile())
        return {};
    juce::FileInputStream in (source);
    if (in.failedToOpen())
        return {};

    // 64-bit FNV-1a: xor in a byte, then multiply, with unsigned overflow wrapping as the hash
    // intends. Changing any of it orphans the files already cached.
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::vector<unsigned char> block (65536);
    for (;;)
    {
        // Asked once per 64 KiB block, so a stop waits for one block at most.
        if (stopRequested (shouldStop))
            return {};
        const int got = in.read (block.data(), (int) block.size());
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i)
            h = (h ^ block[(size_t) i]) * prime;
    }
    h = (h ^ (std::uint64_t) source.getSize()) * prime;
    // Hex conversion drops leading zeros; padding keeps the stem at the 16 digits
    // isMediaCacheFileName insists on.
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}

// The folder names and extensions of these three functions are repeated in clearMediaCacheFolder
// and have to change together with it.
juce::File mediaCacheAudioFile (const juce::File& root, const juce::String& key)
{
    return root.getChildFile ("audio").getChildFile (key + ".pcm");
}

juce::File mediaCacheWaveformFile (const juce::File& root, const juce::String& key)
{
    return root.getChildFile ("waveforms").getChildFile (key + ".wf");
}

juce::File mediaCacheMetaFile (const juce::File& root, const juce::String& key)
{
    return root.getChildFile ("meta").getChildFile (key + ".json");
}

namespace
{
// Does not look for the end of the string, so the caller must know that count characters exist. A
// count of 0 yields true.
bool allHexDigits (juce::String::CharPointerType p, int count)
{
    for (int i = 0; i < count; ++i, ++p)
        if (! juce::CharacterFunctions::isDigit (*p) && juce::String ("abcdefABCDEF").indexOfChar (*p) < 0)
            return false;
    return true;
}
} // namespace

// Guards deletion against foreign files. With ".pcm", "0123456789abcdef.pcm" and
// "0123456789abcdef_temp1f.pcm" pass, while "notes.pcm" does not.
bool isMediaCacheFileName (const juce::String& fileName, const juce::String& extension)
{
    if (extension.isEmpty() || ! fileName.endsWith (extension))
        return false;
    const auto stem = fileName.dropLastCharacters (extension.length());
    if (stem.length() < 16 || ! allHexDigits (stem.getCharPointer(), 16))
        return false;
    if (stem.length() == 16)
        return true;
    // juce::TemporaryFile names its sibling <key>_temp<hex>, adding further
    // digits when that name is taken.
    const auto rest = stem.substring (16);
    // "_temp" is five characters long; with nothing after it the digit check would run over zero
    // characters and pass.
    if (! rest.startsWith ("_temp") || rest.length() == 5)
        return false;
    const auto digits = rest.substring (5);
    return allHexDigits (digits.getCharPointer(), digits.length());
}

// Returns how many files were really deleted; one that cannot be deleted is left out of the count
// and does not stop the rest.
int clearMediaCacheFolder (const juce::File& root)
{
    if (root == juce::File() || ! root.isDirectory())
        return 0;
    int deleted = 0;
    for (const auto& [sub, extension] : { std::pair<const char*, const char*> { "audio", ".pcm" },
                                          std::pair<const char*, const char*> { "waveforms", ".wf" },
                                          std::pair<const char*, const char*> { "meta", ".json" } })
    {
        const auto folder = root.getChildFile (sub);
        // A linked folder is passed over, since deleting through it would reach files outside the
        // root.
        if (! folder.isDirectory() || folder.isSymbolicLink())
            continue;
        // Not recursive: only files directly in the folder are looked at, and the name check
        // decides on each.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*",
                                                       juce::File::FollowSymlinks::no))
            if (isMediaCacheFileName (file.getFileName(), extension) && file.deleteFile())
                ++deleted;
    }
    return deleted;
}

//==============================================================================
bool writeMediaCachePcm (const juce::File& target, const juce::AudioBuffer<float>& audio,
                         double sampleRate, const std::function<bool()>& shouldStop)
{
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    // The reader refuses a file without channels or frames, so none is written.
    if (channels < 1 || frames < 1)
        return false;

    return writeViaTemporary (target, [&] (juce::FileOutputStream& out) {
        writeMagicAndVersion (out, "TVPC");
        out.writeInt (channels);
        // Stored in whole hertz, which is why the readers allow a difference of up to 1 Hz.
        out.writeInt ((int) std::lround (sampleRate));
        out.writeInt64 ((juce::int64) frames);

        // The block constant is shared out over the channels: stereo gets 16384 frames, or 128
        // KiB, a block. The lower limit keeps the loop advancing for extreme channel counts.
        const int blockFrames = std::max (1, pcmBlockFrames / channels);
        std::vector<float> interleaved ((size_t) blockFrames * (size_t) channels);
        std::vector<char> bytes (interleaved.size() * sizeof (float));
        const bool silent = audio.hasBeenCleared();
        for (int start = 0; start < frames; start += blockFrames)
        {
            // Returning false here discards the temporary file and leaves the target as it was.
            if (shouldStop && shouldStop())
                return false;
            const int n = std::min (blockFrames, frames - start);
            for (int c = 0; c < channels; ++c)
            {
                const float* src = audio.getReadPointer (c, start);
                // Channel c of frame i lands at i * channels + c; in stereo, frame 3 takes slots 6
                // and 7. A buffer flagged as cleared is written as zeros without reading its
                // samples.
                for (int i = 0; i < n; ++i)
                    interleaved[(size_t) i * (size_t) channels + (size_t) c] = silent ? 0.0f : src[i];
            }
            const size_t count = (size_t) n * (size_t) channels;
            appendLittleEndianFloats (interleaved.data(), count, bytes.data());
            if (! out.write (bytes.data(), count * sizeof (float)))
                return false;
        }
        return true;
    });
}

// Fills only the samples; rate and measurements come from readMediaCacheMeta. The damaged flag is
// raised for a short or inconsistent header, not for a missing file, another rate or a payload
// read that fails. After such a failed read the buffer is already resized and partly filled, so
// its content must not be used.
bool readMediaCachePcm (const juce::File& file, SampleBuffer& into, double deviceRate, bool* damaged)
{
    setFlag (damaged, false);
    if (! file.existsAsFile())
        return false;
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;

    const juce::int64 fileSize = in.getTotalLength();
    char header[pcmHeaderBytes];
    if (fileSize < pcmHeaderBytes || ! readFully (in, header, sizeof header))
    {
        setFlag (damaged, true);
        return false;
    }
    const auto version = (int) juce::ByteOrder::littleEndianInt (header + 4);
    const auto channels = (int) juce::ByteOrder::littleEndianInt (header + 8);
    const auto rate = (int) juce::ByteOrder::littleEndianInt (header + 12);
    const auto frames = (juce::int64) juce::ByteOrder::littleEndianInt64 (header + 16);

    // The header must describe exactly the bytes that follow it; sizes are
    // compared without multiplying, so no header value can overflow them.
    const juce::int64 payload = fileSize - pcmHeaderBytes;
    // For stereo this is 8, so a header claiming 100 frames needs a payload of exactly 800 bytes.
    const juce::int64 bytesPerFrame = 4 * (juce::int64) channels;
    // The order matters: a channel count of 0 must end the chain before the divisions by
    // bytesPerFrame, and the frame limit precedes the cast to int below.
    const bool structureOk = std::memcmp (header, "TVPC", 4) == 0
                          && version == cacheFileVersion
                          && channels > 0
                          && frames > 0
                          && frames <= SampleBuffer::maxFrames
                          && payload % bytesPerFrame == 0
                          && payload / bytesPerFrame == frames;
    if (! structureOk)
    {
        setFlag (damaged, true);
        return false;
    }
    // The file is intact but made for another device rate, so it is not called damaged.
    if (std::abs ((double) rate - deviceRate) > 1.0)
        return false;

    into.audio.setSize (channels, (int) frames, false, false, true);
    // A buffer still flagged as cleared would be taken for silence, as writeMediaCachePcm does.
    into.audio.setNotClear();
    adviseLargeAudioBuffer (into.audio);
    // Fetched once here, so the threads write through plain pointers and leave the buffer object
    // alone.
    float* const* dest = into.audio.getArrayOfWritePointers();

    // Fills frames [first, first + count) from `from`, positioned at the
    // first of them. The channels' memory is asked for in one go first
    // (every byte of it is written), not a fault at a time.
    const auto fill = [&] (juce::InputStream& from, int first, int count) {
        for (int c = 0; c < channels; ++c)
            platform::populateBlockForWriting (dest[c] + first, (size_t) count * sizeof (float));
        const int blockFrames = std::max (1, pcmBlockFrames / channels);
        // Each call has its own block; the threads share only the channel memory, in ranges that
        // do not overlap.
        std::vector<float> block ((size_t) blockFrames * (size_t) channels);
        for (int start = first; start < first + count; start += blockFrames)
        {
            const int n = std::min (blockFrames, first + count - start);
            if (! readFully (from, block.data(), (size_t) n * (size_t) bytesPerFrame))
                return false;
            fromLittleEndian (block.data(), (size_t) n * (size_t) channels);
            if (channels == 2)
                deinterleaveStereo (block.data(), dest[0] + start, dest[1] + start, n);
            else
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        dest[c][start + i] = block[(size_t) i * (size_t) channels + (size_t) c];
        }
        return true;
    };

    // Most of a warm load is the system clearing the fresh memory of the
    // channels and the copy into it. A long file is filled in parts at once,
    // each on a thread of its own through a stream of its own, this thread
    // taking the first; a part whose thread cannot start is filled here
    // after the first.
    const int total = (int) frames;
    const int cores = platform::usableProcessorCount();
    // 10,000,001 frames on eight cores: divided by 2,097,152 gives 4, so four parts of 2,500,000.
    // A short file divides to 0 and is raised to one part.
    const int parts = std::clamp (std::min (cores, total / (parallelFillFrames / 2)), 1, maxFillParts);
    const int partFrames = total / parts;
    const auto partStart = [&] (int part) { return part * partFrames; };
    // The last part also takes the remainder of the division, 2,500,001 frames in that example.
    const auto partCount = [&] (int part) { return part == parts - 1 ? total - partStart (part) : partFrames; };
    const auto fillPart = [&] (int part) {
        // A stream has a single read position, so parts running at once cannot share one.
        juce::FileInputStream from (file);
        return from.openedOk() && from.setPosition (pcmHeaderBytes + (juce::int64) partStart (part) * bytesPerFrame)
            && fill (from, partStart (part), partCount (part));
    };

    // Each thread writes only its own element, and it is read after the join, so no lock is
    // needed.
    std::array<bool, maxFillParts> partOk {};
    std::array<std::thread, maxFillParts> helpers;
    for (int part = 1; part < parts; ++part)
    {
        try
        {
            // The part number is captured by value because the loop goes on changing it. The rest
            // is captured by reference, so the helpers must be joined before this function
            // returns.
            helpers[(size_t) part] = std::thread ([&, part] { partOk[(size_t) part] = fillPart (part); });
        }
        catch (const std::system_error&)
        {
        }
    }
    // Reading the header left this stream at the first frame, so it needs no seek.
    partOk[0] = fill (in, 0, partCount (0));
    // Goes through every helper even when a part has failed, since a running one still writes into
    // the buffer and into partOk.
    for (int part = 1; part < parts; ++part)
    {
        if (helpers[(size_t) part].joinable())
            helpers[(size_t) part].join();
        else
            partOk[(size_t) part] = fillPart (part);
    }
    // Looks only at the parts in use; the slots beyond them stay false.
    return std::all_of (partOk.begin(), partOk.begin() + parts, [] (bool ok) { return ok; });
}

//==============================================================================
bool writeMediaCacheWaveform (const juce::File& target, const std::vector<float>& mins,
                              const std::vector<float>& maxs)
{
    // The count is stored as an int, and a single count has to serve both lists.
    if (mins.empty() || mins.size() != maxs.size()
        || mins.size() > (size_t) std::numeric_limits<int>::max())
        return false;

    return writeViaTemporary (target, [&] (juce::FileOutputStream& out) {
        writeMagicAndVersion (out, "TVWF");
        out.writeInt ((int) mins.size());
        out.writeInt (0);
        // All minima first, then all maxima, not in pairs. Write errors are left to the status
        // check in writeViaTemporary.
        for (auto v : mins)
            out.writeFloat (v);
        for (auto v : maxs)
            out.writeFloat (v);
        return true;
    });
}

bool readMediaCacheWaveform (const juce::File& file, std::vector<float>& mins,
                             std::vector<float>& maxs, bool* damaged)
{
    setFlag (damaged, false);
    if (! file.existsAsFile())
        return false;
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;

    const juce::int64 fileSize = in.getTotalLength();
    char header[waveformHeaderBytes];
    if (fileSize < waveformHeaderBytes || ! readFully (in, header, sizeof header))
    {
        setFlag (damaged, true);
        return false;
    }
    const auto version = (int) juce::ByteOrder::littleEndianInt (header + 4);
    const auto count = (int) juce::ByteOrder::littleEndianInt (header + 8);
    // Each point takes 8 bytes, so 512 points need a file of 4112 bytes. Checking this first keeps
    // a corrupt count from asking for a huge allocation below.
    if (std::memcmp (header, "TVWF", 4) != 0 || version != cacheFileVersion || count < 1
        || fileSize - waveformHeaderBytes != 8 * (juce::int64) count)
    {
        setFlag (damaged, true);
        return false;
    }

    std::vector<char> bytes ((size_t) count * 8);
    // Read in full before either list is resized, so a failure leaves the caller's lists as they
    // were.
    if (! readFully (in, bytes.data(), bytes.size()))
        return false;
    mins.resize ((size_t) count);
    maxs.resize ((size_t) count);
    for (size_t i = 0; i < (size_t) count; ++i)
    {
        mins[i] = littleEndianFloat (bytes.data() + 4 * i);
        // With three points the minima lie at bytes 0, 4 and 8 and the maxima at 12, 16 and 20.
        maxs[i] = littleEndianFloat (bytes.data() + 4 * ((size_t) count + i));
    }
    return true;
}

//==============================================================================
bool writeMediaCacheMeta (const juce::File& target, const SampleBuffer& buffer)
{
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference to the object and frees it, so there is no delete.
    const juce::var json (object);
    object->setProperty ("version", cacheFileVersion);
    object->setProperty ("sampleRate", buffer.sampleRate);
    object->setProperty ("channels", buffer.audio.getNumChannels());
    object->setProperty ("frames", (juce::int64) buffer.audio.getNumSamples());
    object->setProperty ("lengthSeconds", buffer.lengthSeconds);
    object->setProperty ("peakDb", (double) buffer.peakDb);
    object->setProperty ("rmsDb", (double) buffer.rmsDb);
    object->setProperty ("lufsDb", (double) buffer.lufsDb);
    object->setProperty ("truePeakDb", (double) buffer.truePeakDb);
    object->setProperty ("sourceChannels", (int) buffer.sourceChannels);
    object->setProperty ("sourcePath", buffer.sourcePath);
    // Holds the cache key unchanged; the reader puts it back into cacheKey.
    object->setProperty ("sha", buffer.cacheKey);

    target.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (target);
    if (! temp.getFile().replaceWithText (juce::JSON::toString (json, false, 15), false, false, "\r\n"))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

// Damaged means the JSON or version is unusable, rejected means the true peak cannot be believed,
// and false with neither flag means no file or another rate. On rejection the fields have already
// been overwritten.
bool readMediaCacheMeta (const juce::File& file, SampleBuffer& into, double deviceRate,
                         bool* rejected, bool* damaged)
{
    setFlag (rejected, false);
    setFlag (damaged, false);
    if (! file.existsAsFile())
        return false;

    juce::var json;
    // When the file is too large json stays void and fails the object check below.
    if (file.getSize() <= maxMetaBytes)
        json = juce::JSON::parse (file.loadFileAsString());
    if (! json.isObject() || (int) json.getProperty ("version", {}) != cacheFileVersion)
    {
        setFlag (damaged, true);
        return false;
    }

    const double rate = json.getProperty ("sampleRate", {});
    if (std::abs (rate - deviceRate) > 1.0)
        return false;
    into.sampleRate = rate;
    into.lengthSeconds = json.getProperty ("lengthSeconds", {});
    into.peakDb = (float) (double) json.getProperty ("peakDb", {});
    into.rmsDb = (float) (double) json.getProperty ("rmsDb", {});
    into.lufsDb = (float) (double) json.getProperty ("lufsDb", {});
    into.truePeakDb = (float) (double) json.getProperty ("truePeakDb", {});
    into.cacheKey = json.getProperty ("sha", {}).toString();

    // A stored loudness beyond what any channel layout can fold to is not
    // believed; the channel count may be unknown here, so take the worst case.
    if (into.lufsDb > implausibleLufsBound (worstCaseChannelCount))
    {
        // Recorded before the next line overwrites the loudness, so the fault keeps the value that
        // was refused.
        into.loudnessFault = { LoudnessFaultKind::cachePersistedImplausible, into.lufsDb, 0.0f, 0 };
        into.lufsDb = -200.0f;
    }

    into.sourceChannels = (int) json.getProperty ("sourceChannels", {});

    // The -200 set above falls below this limit, so a loudness already refused skips the true-peak
    // check and keeps its first fault.
    if (into.lufsDb > -199.0f)
    {
        if (into.sourceChannels <= 0)
        {
            // Without a channel count the limit for one channel applies, and exceeding it refuses
            // the whole entry.
            if (into.truePeakDb > implausibleTruePeakBound (1))
            {
                setFlag (rejected, true);
                return false;
            }
        }
        else
        {
            // With a known count the entry stays usable: only the loudness is withdrawn, the true
            // peak is kept and the result is still true.
            if (isTruePeakImplausible (into.truePeakDb, into.sourceChannels))
            {
                into.loudnessFault = { LoudnessFaultKind::truePeakImplausible, into.lufsDb, into.truePeakDb, into.sourceChannels };
                into.lufsDb = -200.0f;
            }
        }
    }
    return true;
}

} // namespace tarvelo
