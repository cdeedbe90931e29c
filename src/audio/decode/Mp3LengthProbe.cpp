/*
 * Finds an MP3's length by stepping from frame header to frame header, without decoding any audio.
 * The walk starts after an ID3v2 tag, searches for the first valid header, passes over leading
 * Xing, Info or VBRI frames and counts the rest until the headers stop, where only trailing tags
 * may remain. parseHeader is the one reading of a header: the walk and readMp3FrameLayout share
 * it, so a reader that steps through the recorded index lands on the same frames the walk counted.
 * The helpers set the stream's position before they read, so none depends on where another left
 * it.
 */
#include "audio/decode/Mp3LengthProbe.h"

#include <cstring>
#include <limits>

namespace tarvelo
{

namespace
{
// Bounds both the distance from the start of the data to the first counted frame and the run of
// bytes skipped without a header.
constexpr std::int64_t firstFrameSearchLimit = 1048576;
// Steps of the walk (frames or skipped bytes) between two stop checks.
constexpr int stepsPerStopCheck = 1024;

// Test `valid` before using the other fields: a rejected header leaves them at zero or partly
// filled.
struct FrameHeader
{
    bool valid = false;
    bool mpeg1 = false;
    int sampleRate = 0;
    int frameLength = 0;
    int samplesPerFrame = 0;
    bool protectionAbsent = false;
    bool mono = false;
};

// Reads four bytes and accepts Layer III only. The length comes from whole-number division plus
// the padding byte: 128 kbit/s at 44100 Hz gives 128 * 144000 / 44100 = 417, or 418 with padding.
FrameHeader parseHeader (const std::uint8_t* h)
{
    static constexpr int rates[] = { 44100, 48000, 32000 };
    static constexpr int mpeg1Bitrates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int mpeg2Bitrates[] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };

    FrameHeader f;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return f;
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    const int bitrateIndex = (h[2] >> 4) & 15;
    const int rateIndex = (h[2] >> 2) & 3;
    // Layer bits 1 mean Layer III and version bits 1 are reserved. Bitrate index 0 (free format)
    // gives no length to step by; index 15 and rate index 3 would read past the ends of the tables
    // below.
    if (layer != 1 || version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return f;

    const int padding = (h[2] >> 1) & 1;
    f.mpeg1 = version == 3;
    if (f.mpeg1)
    {
        f.sampleRate = rates[rateIndex];
        f.frameLength = mpeg1Bitrates[bitrateIndex] * 144000 / f.sampleRate + padding;
        f.samplesPerFrame = 1152;
    }
    else
    {
        // MPEG-2 halves the table's rates and MPEG-2.5 quarters them: 44100 becomes 22050 or
        // 11025.
        f.sampleRate = rates[rateIndex] / (version == 2 ? 2 : 4);
        f.frameLength = mpeg2Bitrates[bitrateIndex] * 72000 / f.sampleRate + padding;
        f.samplesPerFrame = 576;
    }
    f.protectionAbsent = (h[1] & 1) != 0;
    f.mono = ((h[3] >> 6) & 3) == 3;
    f.valid = f.frameLength >= 5;
    return f;
}

// Returns the number of bytes read, 0 when the seek fails. Callers compare it with the count they
// need, so a failed seek and a short read are handled alike.
int readAt (juce::InputStream& stream, std::int64_t position, void* dest, int bytes)
{
    if (! stream.setPosition (position))
        return 0;
    return stream.read (dest, bytes);
}

// Bits [first, first + count) of a big-endian bit string, MSB first.
std::uint32_t bitsAt (const std::uint8_t* data, int first, int count)
{
    std::uint32_t value = 0;
    for (int i = first; i < first + count; ++i)
        value = (value << 1) | ((data[i / 8] >> (7 - i % 8)) & 1u);
    return value;
}

int sideInfoBytes (const FrameHeader& f)
{
    return f.mpeg1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
}

// True for a frame that holds encoder information instead of audio. For MPEG-1 stereo the Xing
// mark is looked for at 4 + 32 = 36, for mono at 4 + 17 = 21; VBRI sits at 36 whatever the
// channels.
bool isTagFrame (juce::InputStream& stream, std::int64_t position, const FrameHeader& f)
{
    std::uint8_t head[64] {};
    const int wanted = std::min (f.frameLength, 64);
    const int got = readAt (stream, position, head, wanted);
    if (got < wanted)
        return false;
    const int sideInfo = sideInfoBytes (f);
    const auto hasXingAt = [&] (int offset) {
        return offset + 4 <= got
               && (std::memcmp (head + offset, "Xing", 4) == 0 || std::memcmp (head + offset, "Info", 4) == 0);
    };
    // Encoders write the tag right after the side information even when the
    // header announces a CRC (LAME does), so look there too.
    if (hasXingAt (4 + sideInfo) || (! f.protectionAbsent && hasXingAt (4 + 2 + sideInfo)))
        return true;
    return got >= 40 && std::memcmp (head + 36, "VBRI", 4) == 0;
}
} // namespace

// Peels APE and ID3v1 tags off the end, moving `end` back, and succeeds only when the tags meet
// `position` exactly. Both kinds are tried again after each tag found, so they may come in any
// order. An empty range succeeds without reading.
bool mp3TrailingTagsReachEnd (juce::InputStream& stream, std::int64_t position, std::int64_t end)
{
    int count = 0;
    while (position < end)
    {
        if (end - position > 31)
        {
            std::uint8_t footer[32];
            // The clear 0x20 bit marks this block as the tag's footer; a header carries the same
            // eight letters with the bit set.
            if (readAt (stream, end - 32, footer, 32) == 32 && std::memcmp (footer, "APETAGEX", 8) == 0
                && (footer[23] & 0x20) == 0)
            {
                const std::uint32_t size = (std::uint32_t) footer[12] | ((std::uint32_t) footer[13] << 8)
                                           | ((std::uint32_t) footer[14] << 16) | ((std::uint32_t) footer[15] << 24);
                if (size >= 32 && size <= 1048576)
                {
                    // The stored size counts the items and the footer but not the header: size 232
                    // with a header makes a tag of 264 bytes.
                    const bool hasHeader = (footer[23] & 0x80) != 0;
                    const std::int64_t length = (std::int64_t) size + (hasHeader ? 32 : 0);
                    if (length <= end - position)
                    {
                        const std::int64_t tagStart = end - length;
                        bool isTag = true;
                        if (hasHeader)
                        {
                            std::uint8_t header[32];
                            isTag = readAt (stream, tagStart, header, 32) == 32
                                    && std::memcmp (header, "APETAGEX", 8) == 0 && (header[23] & 0x20) != 0;
                        }
                        if (isTag)
                        {
                            // The eighth tag ends the search, so it must itself begin at
                            // `position`.
                            if (++count == 8)
                                return position == tagStart;
                            end = tagStart;
                            continue;
                        }
                    }
                }
            }
        }
        if (end - position < 128)
            break;
        char id[3];
        if (readAt (stream, end - 128, id, 3) == 3 && std::memcmp (id, "TAG", 3) == 0)
        {
            if (++count == 8)
                return position == end - 128;
            end -= 128;
            continue;
        }
        break;
    }
    return position == end;
}

// Tells whether a last frame lacking one or two bytes is mere filler: its main data must be 0xFF
// in every byte still present. Mp3FrameReader::frameAt relies on this when it restores the lost
// bytes as 0xFF.
bool acceptsTruncatedFinalMp3Frame (juce::InputStream& stream, std::int64_t framePosition, std::int64_t fileLength,
                                    int frameLength, const std::uint8_t header[4])
{
    const std::int64_t left = fileLength - framePosition;
    const std::int64_t missing = frameLength - left;
    if (missing != 1 && missing != 2)
        return false;
    // The bit positions tested below hold only for the 32-byte side information of MPEG-1 with two
    // channels.
    const int version = (header[1] >> 3) & 3;
    const bool mono = ((header[3] >> 6) & 3) == 3;
    if (version != 3 || mono)
        return false;

    const int crc = (header[1] & 1) == 0 ? 2 : 0;
    const std::int64_t mainDataLength = frameLength - (36 + crc);
    if (mainDataLength <= 0 || left <= 36 + crc)
        return false;

    std::uint8_t side[32];
    if (readAt (stream, framePosition + 4 + crc, side, 32) != 32)
        return false;
    // The frame must borrow nothing from earlier frames, and its first granule's first channel
    // must claim all the main data. A 417-byte frame without CRC has 417 - 36 = 381 bytes of it,
    // so the 12-bit field must read 3048.
    if (bitsAt (side, 0, 9) != 0 || (std::int64_t) bitsAt (side, 20, 12) != 8 * mainDataLength)
        return false;
    // Each pair names the first and last bit, both included: { 32, 40 } tests nine bits. Bits
    // between the ranges, such as 41 to 48, may hold anything.
    static constexpr int zeroRanges[][2] = { { 32, 40 },   { 49, 52 },   { 78, 99 },   { 108, 111 },
                                             { 138, 158 }, { 167, 170 }, { 197, 217 }, { 226, 229 } };
    for (const auto& r : zeroRanges)
        if (bitsAt (side, r[0], r[1] - r[0] + 1) != 0)
            return false;

    const std::int64_t present = left - 36 - crc;
    if (present < 18)
        return false;
    std::int64_t position = framePosition + 36 + crc;
    std::uint8_t piece[256];
    for (std::int64_t remaining = present; remaining > 0;)
    {
        const int n = (int) std::min<std::int64_t> (remaining, (std::int64_t) sizeof (piece));
        if (readAt (stream, position, piece, n) != n)
            return false;
        for (int i = 0; i < n; ++i)
            if (piece[i] != 0xFF)
                return false;
        position += n;
        remaining -= n;
    }
    return true;
}

namespace
{
// The ID3v2 size keeps seven bits in each byte and leaves out the 10-byte header: size bytes 0, 0,
// 2, 1 give 2 * 128 + 1 = 257, so the data starts at 267.
std::int64_t dataStart (juce::InputStream& stream)
{
    std::uint8_t id3[10];
    if (readAt (stream, 0, id3, 10) == 10 && std::memcmp (id3, "ID3", 3) == 0)
        return 10 + (((std::int64_t) (id3[6] & 0x7F) << 21) | ((id3[7] & 0x7F) << 14) | ((id3[8] & 0x7F) << 7)
                     | (id3[9] & 0x7F));
    return 0;
}
} // namespace

bool readMp3FrameLayout (const std::uint8_t header[4], Mp3FrameLayout& layout)
{
    layout = {};
    const auto f = parseHeader (header);
    if (! f.valid)
        return false;
    layout.frameLength = f.frameLength;
    layout.samplesPerFrame = f.samplesPerFrame;
    layout.sampleRate = f.sampleRate;
    // Main data follows the header, the optional CRC and the side information: 4 + 0 + 32 = 36 for
    // MPEG-1 stereo without CRC.
    layout.mainDataOffset = 4 + (f.protectionAbsent ? 0 : 2) + sideInfoBytes (f);
    // The furthest a frame can point back: the largest value of a 9-bit field in MPEG-1, of an
    // 8-bit one otherwise.
    layout.maxReservoirBytes = f.mpeg1 ? 511 : 255;
    return true;
}

// Looks only at the spot right after the ID3v2 tag and does not search on, unlike the walk.
bool mp3StartsWithFrame (const juce::File& file)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return false;
    std::uint8_t header[4];
    return readAt (stream, dataStart (stream), header, 4) == 4 && parseHeader (header).valid;
}

namespace
{
// Gives an empty result when nothing was counted, the rate changes or a stop is requested; damage
// after the first counted frame keeps the count and marks it inexact. `index` may be null, and can
// hold offsets even when the result is empty.
Mp3LengthProbe walkFrames (const juce::File& file, Mp3FrameIndex* index, const DecodeStopPredicate& shouldStop)
{
    if (index != nullptr)
        *index = {};
    auto fileStream = std::make_unique<juce::FileInputStream> (file);
    if (! fileStream->openedOk())
        return {};
    const std::int64_t fileLength = fileStream->getTotalLength();
    if (fileLength < 1)
        return {};
    // The buffered stream takes ownership of the file stream and spares a file access for each
    // four-byte header.
    juce::BufferedInputStream stream (fileStream.release(), 65536, true);

    const std::int64_t start = dataStart (stream);
    if (fileLength < start + 4)
        return {};

    std::int64_t position = start, frames = 0, total = 0, skipped = 0;
    std::int32_t rate = 0;
    bool error = false, tooLarge = false, endedAtFileEnd = false;
    int stepsToStopCheck = 0;

    while (position + 4 <= fileLength)
    {
        if (--stepsToStopCheck < 0)
        {
            if (stopRequested (shouldStop))
                return {};
            stepsToStopCheck = stepsPerStopCheck;
        }
        if (frames == 0 && position - start > firstFrameSearchLimit)
            return {};
        std::uint8_t header[4];
        if (readAt (stream, position, header, 4) < 4)
            break;

        const auto f = parseHeader (header);
        if (! f.valid)
        {
            if (frames > 0)
            {
                // Once a frame is counted there is no searching for another: the bytes from here
                // on must all be tags.
                error = ! mp3TrailingTagsReachEnd (stream, position, fileLength);
                break;
            }
            ++position;
            if (++skipped > firstFrameSearchLimit)
                break;
            continue;
        }

        bool truncatedFinal = false;
        if (position + f.frameLength > fileLength)
        {
            if (frames > 0 && acceptsTruncatedFinalMp3Frame (stream, position, fileLength, f.frameLength, header))
            {
                truncatedFinal = true;
            }
            else
            {
                error = true;
                break;
            }
        }

        // Passed over only before the first counted frame; the same marks later in the file count
        // as audio.
        if (frames == 0 && ! truncatedFinal && isTagFrame (stream, position, f))
        {
            position += f.frameLength;
            skipped = 0;
            continue;
        }
        // The rates of the three MPEG versions do not overlap, so an equal rate also means equal
        // samples per frame. Mp3FrameReader depends on that when it divides the total by the frame
        // count.
        if (frames > 0 && f.sampleRate != rate)
            return {};
        if (frames == std::numeric_limits<std::int64_t>::max()
            || total > std::numeric_limits<std::int64_t>::max() - f.samplesPerFrame)
            return {};
        // Done before the count goes up, so slot n holds the offset of counted frame n * stride,
        // where Mp3FrameReader::moveTo begins its steps.
        if (index != nullptr && frames % Mp3FrameIndex::stride == 0)
            index->offsets.push_back (position);
        ++frames;
        total += f.samplesPerFrame;
        rate = f.sampleRate;
        skipped = 0;

        // A file over the limit stops after its first counted frame, which still supplies the
        // rate.
        if (fileLength > mp3WalkSizeLimit)
        {
            tooLarge = true;
            break;
        }
        if (truncatedFinal)
        {
            if (index != nullptr)
                index->truncatedFinalFrame = true;
            position = fileLength;
            endedAtFileEnd = true;
            break;
        }
        position += f.frameLength;
    }

    // Catches a loop that ended because fewer than four bytes were left or a header read came up
    // short. One to three stray bytes cannot be a tag, so they make the count inexact.
    if (frames > 0 && ! tooLarge && ! endedAtFileEnd && position < fileLength
        && ! mp3TrailingTagsReachEnd (stream, position, fileLength))
        error = true;

    if (frames == 0)
        return {};
    return { total, rate, frames, ! error, tooLarge };
}
} // namespace

Mp3LengthProbe probeMp3ExactLength (const juce::File& file, const DecodeStopPredicate& shouldStop)
{
    return walkFrames (file, nullptr, shouldStop);
}

Mp3LengthProbe probeMp3ExactLength (const juce::File& file, Mp3FrameIndex& index, const DecodeStopPredicate& shouldStop)
{
    const auto walk = walkFrames (file, &index, shouldStop);
    // An empty walk may have recorded offsets before it gave up, for instance at a change of rate;
    // they must not outlive it.
    if (walk.frameCount == 0)
        index = {};
    return walk;
}

} // namespace tarvelo
