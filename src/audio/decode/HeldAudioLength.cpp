/*
 * Works out how many frames an AIFF or FLAC file holds from its container bytes and its size. The
 * AIFF path walks the chunk list forward to the sound chunk. The FLAC path walks the metadata
 * blocks forward to fill a StreamInfo, loads the tail of the file into memory and searches it
 * backwards for the last header that agrees with that StreamInfo. Both zero the output before
 * anything can fail, so a false return leaves 0 there. Each call opens its own stream and keeps
 * nothing for the next.
 */
#include "audio/decode/HeldAudioLength.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvelo
{

namespace
{
// Bounds on the chunk and metadata walks, so a file packed with empty chunks or blocks ends the
// loop after a fixed number of reads.
constexpr int maxHeldChunks = 8192;
constexpr int maxMetadataBlocks = 4096;
// How far back from the end a FLAC walk looks when STREAMINFO gives no
// largest frame size, and at most in any case.
constexpr std::int64_t defaultFlacTailBytes = 1 << 20;
constexpr std::int64_t maxFlacTailBytes = 4 << 20;

// The casts come before the shifts: a first byte of 0x80 or more, shifted by 24 as a plain int,
// would reach the sign bit.
std::uint32_t be32 (const std::uint8_t* p)
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
}

std::uint32_t be24 (const std::uint8_t* p) { return ((std::uint32_t) p[0] << 16) | ((std::uint32_t) p[1] << 8) | p[2]; }

// Seeks to an absolute position on every call, so callers can read in any order. A short read
// counts as failure and may leave dest partly written.
bool readHeldBytesAt (juce::InputStream& in, std::int64_t position, void* dest, int bytes)
{
    return in.setPosition (position) && in.read (dest, bytes) == bytes;
}

// What the frame search needs from the metadata. maxFrameBytes and totalSamples may be 0 for
// unknown, so their users test for more than 0 first. audioStart is set only once the block
// flagged as last has been passed.
struct StreamInfo
{
    int minBlock = 0, maxBlock = 0;
    std::int64_t maxFrameBytes = 0;
    int sampleRate = 0, channels = 0, bitsPerSample = 0;
    std::int64_t totalSamples = 0;
    std::int64_t audioStart = 0;
};

// Skips a leading ID3v2 tag, then walks the metadata blocks up to the one flagged last. The sample
// rate and largest block size must be non-zero, because parseFrameHeader compares with both and
// multiplies by the latter. On false, info may be partly filled.
bool readStreamInfo (juce::InputStream& in, std::int64_t length, StreamInfo& info)
{
    std::int64_t position = 0;
    std::uint8_t id3[10];
    if (readHeldBytesAt (in, 0, id3, 10) && std::memcmp (id3, "ID3", 3) == 0)
    {
        // The tag size has 7 bits in each byte: 00 00 02 01 is 2 * 128 + 1 = 257, which puts the
        // stream at 267, or at 277 when flag 0x10 announces a 10-byte footer.
        const std::int64_t size = ((std::int64_t) (id3[6] & 0x7F) << 21) | ((id3[7] & 0x7F) << 14) | ((id3[8] & 0x7F) << 7)
                                  | (id3[9] & 0x7F);
        position = 10 + size + ((id3[5] & 0x10) != 0 ? 10 : 0);
    }
    std::uint8_t magic[4];
    if (! readHeldBytesAt (in, position, magic, 4) || std::memcmp (magic, "fLaC", 4) != 0)
        return false;
    position += 4;

    bool sawStreamInfo = false;
    for (int block = 0; block < maxMetadataBlocks; ++block)
    {
        std::uint8_t header[4];
        if (! readHeldBytesAt (in, position, header, 4))
            return false;
        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7F;
        const std::int64_t size = be24 (header + 1);
        // A longer STREAMINFO is accepted, with just its first 34 bytes read; the step to the next
        // block uses the declared size.
        if (type == 0 && size >= 34)
        {
            std::uint8_t si[34];
            if (! readHeldBytesAt (in, position + 4, si, 34))
                return false;
            info.minBlock = (si[0] << 8) | si[1];
            info.maxBlock = (si[2] << 8) | si[3];
            info.maxFrameBytes = be24 (si + 7);
            // Rate, channels and depth are packed across byte borders in 20, 3 and 5 bits, the
            // last two stored minus one. Bytes 0A C4 42 F0 give 40960 + 3136 + 4 = 44100 Hz, 1 + 1
            // = 2 channels and 15 + 1 = 16 bits.
            info.sampleRate = (int) ((si[10] << 12) | (si[11] << 4) | (si[12] >> 4));
            info.channels = ((si[12] >> 1) & 7) + 1;
            info.bitsPerSample = (((si[12] & 1) << 4) | (si[13] >> 4)) + 1;
            info.totalSamples = ((std::int64_t) (si[13] & 0x0F) << 32) | be32 (si + 14);
            sawStreamInfo = true;
        }
        position += 4 + size;
        if (position > length)
            return false;
        if (last)
        {
            info.audioStart = position;
            return sawStreamInfo && info.sampleRate > 0 && info.maxBlock > 0;
        }
    }
    return false;
}

struct FlacFrameHeader
{
    // Counted in samples per channel from the start of the stream, whichever numbering the frame
    // uses.
    std::int64_t firstSample = 0;
    int blockSize = 0;
};

// Parses a frame header at data[0..size) and checks it against STREAMINFO.
bool parseFrameHeader (const std::uint8_t* data, std::int64_t size, const StreamInfo& info, FlacFrameHeader& frame)
{
    // The shortest header is six bytes: four fixed, one for the number, one for the CRC. The mask
    // leaves out the lowest bit of the second byte, which tells fixed (0xF8) from variable (0xF9)
    // block sizes.
    if (size < 6 || data[0] != 0xFF || (data[1] & 0xFE) != 0xF8)
        return false;
    const bool variable = (data[1] & 1) != 0;
    const int blockCode = data[2] >> 4, rateCode = data[2] & 15;
    const int assignment = data[3] >> 4, sizeCode = (data[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || assignment > 10 || sizeCode == 3 || (data[3] & 1) != 0)
        return false;
    // Assignments 0 to 7 mean that many channels plus one; 8 to 10 are the stereo difference
    // modes, so two channels.
    if ((assignment <= 7 ? assignment + 1 : 2) != info.channels)
        return false;
    static constexpr int bits[] = { 0, 8, 12, 0, 16, 20, 24, 32 };
    // Code 0 refers back to STREAMINFO, which leaves nothing to compare.
    if (sizeCode != 0 && bits[sizeCode] != info.bitsPerSample)
        return false;

    // The frame or sample number, UTF-8 coded.
    std::int64_t at = 4;
    // The lead byte tells how many continuation bytes follow, each adding six bits: C4 80 gives 4,
    // then (4 << 6) | 0 = 256. The seven-byte form is accepted only for sample numbers, in
    // variable streams.
    const std::uint8_t lead = data[at++];
    int extra = 0;
    std::uint64_t number = 0;
    if ((lead & 0x80) == 0)
        number = lead;
    else if ((lead & 0xE0) == 0xC0) { number = lead & 0x1F; extra = 1; }
    else if ((lead & 0xF0) == 0xE0) { number = lead & 0x0F; extra = 2; }
    else if ((lead & 0xF8) == 0xF0) { number = lead & 0x07; extra = 3; }
    else if ((lead & 0xFC) == 0xF8) { number = lead & 0x03; extra = 4; }
    else if ((lead & 0xFE) == 0xFC) { number = lead & 0x01; extra = 5; }
    else if (lead == 0xFE && variable) { number = 0; extra = 6; }
    else
        return false;
    if (at + extra > size)
        return false;
    for (int i = 0; i < extra; ++i)
    {
        const std::uint8_t b = data[at++];
        if ((b & 0xC0) != 0x80)
            return false;
        number = (number << 6) | (b & 0x3F);
    }

    // Codes 2 to 5 double from 576 (5 gives 4608) and 8 to 15 double from 256 (12 gives 4096).
    // Codes 6 and 7 store the size minus one in one or two bytes after the number; these come
    // before any rate bytes, so the position must move past them first.
    int blockSize = 0;
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576 << (blockCode - 2);
    else if (blockCode >= 8)
        blockSize = 256 << (blockCode - 8);
    else
    {
        const int n = blockCode == 6 ? 1 : 2;
        if (at + n > size)
            return false;
        blockSize = (n == 1 ? data[at] : (data[at] << 8) | data[at + 1]) + 1;
        at += n;
    }

    // Indexed by the rate code; 0 keeps STREAMINFO's rate. Codes 12, 13 and 14 read an explicit
    // value in kHz, Hz and tens of Hz, so code 14 with 4410 means 44100.
    static constexpr int rates[] = { 0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 };
    int rate = info.sampleRate;
    if (rateCode >= 1 && rateCode <= 11)
        rate = rates[rateCode];
    else if (rateCode >= 12)
    {
        const int n = rateCode == 12 ? 1 : 2;
        if (at + n > size)
            return false;
        const int value = n == 1 ? data[at] : (data[at] << 8) | data[at + 1];
        rate = rateCode == 12 ? value * 1000 : rateCode == 13 ? value : value * 10;
        at += n;
    }
    // Only the upper limit is checked, since the last frame of a stream may be shorter than
    // minBlock.
    if (rate != info.sampleRate || blockSize > info.maxBlock)
        return false;
    // Here the position is both the length of the header so far and the index of its stored CRC.
    // Audio data can imitate the sync bytes, so a candidate has to pass this as well.
    if (at + 1 > size || flacCrc8 (data, (size_t) at) != data[at])
        return false;

    frame.blockSize = blockSize;
    // Fixed streams number frames, not samples: frame 10 with blocks of 4096 starts at 40960.
    // Multiplying by maxBlock rather than this frame's own size keeps a short last frame in the
    // right place.
    frame.firstSample = variable ? (std::int64_t) number : (std::int64_t) number * info.maxBlock;
    return true;
}

// The size tests come first so that the comparisons stay within the tail buffer.
bool startsTrailingTag (const std::uint8_t* data, std::int64_t size)
{
    return (size >= 3 && (std::memcmp (data, "TAG", 3) == 0 || std::memcmp (data, "ID3", 3) == 0))
           || (size >= 8 && std::memcmp (data, "APETAGEX", 8) == 0);
}
} // namespace

// Works from the highest bit down, starting at 0: the single byte 0x01 reaches 0x80 after seven
// shifts, and the eighth gives 0x07.
std::uint8_t flacCrc8 (const std::uint8_t* data, size_t size)
{
    std::uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (std::uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Passing the previous result as crc continues a running sum, which lets the frame search feed one
// byte at a time. Data followed by its own CRC, high byte first, sums to zero.
std::uint16_t flacCrc16 (const std::uint8_t* data, size_t size, std::uint16_t crc)
{
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (std::uint16_t) (data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (std::uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

bool aiffFramesHeldByFile (const juce::File& file, int frameBytes, std::int64_t& frames)
{
    frames = 0;
    juce::FileInputStream in (file);
    if (! in.openedOk() || frameBytes < 1)
        return false;
    const std::int64_t length = in.getTotalLength();
    std::uint8_t header[12];
    if (length < 12 || ! readHeldBytesAt (in, 0, header, 12) || std::memcmp (header, "FORM", 4) != 0
        || (std::memcmp (header + 8, "AIFF", 4) != 0 && std::memcmp (header + 8, "AIFC", 4) != 0))
        return false;

    std::int64_t position = 12;
    for (int chunk = 0; chunk < maxHeldChunks && length - position >= 8; ++chunk)
    {
        std::uint8_t head[8];
        if (! readHeldBytesAt (in, position, head, 8))
            return false;
        const std::int64_t size = be32 (head + 4);
        const std::int64_t payload = position + 8;
        // The payload opens with two 32-bit fields, of which the first is the gap before the
        // sample data.
        if (std::memcmp (head, "SSND", 4) == 0)
        {
            std::uint8_t offsets[8];
            if (length - payload < 8 || ! readHeldBytesAt (in, payload, offsets, 8))
                return false;
            const std::int64_t offset = be32 (offsets);
            const std::int64_t dataStart = payload + 8 + offset;
            // Both lengths are clamped at 0, and the division drops a partial frame. With 4-byte
            // frames, size 4008 and offset 0, 4000 bytes are declared; if 2002 remain in the file,
            // the result is 500 frames.
            const std::int64_t declared = std::max<std::int64_t> (0, size - 8 - offset);
            const std::int64_t present = std::max<std::int64_t> (0, length - dataStart);
            frames = std::min (declared, present) / frameBytes;
            return true;
        }
        // Chunks are padded to an even length, so a size of 5 advances 6 bytes past the payload's
        // start.
        position = payload + size + (size & 1);
    }
    return false;
}

bool flacFramesHeldByFile (const juce::File& file, std::int64_t& frames)
{
    frames = 0;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    const std::int64_t length = in.getTotalLength();
    StreamInfo info;
    if (! readStreamInfo (in, length, info) || info.audioStart >= length)
        return false;

    // Room for two largest frames plus some slack, so that a cut inside the last frame still
    // leaves a header in reach: 14000 gives 29024 bytes. The tail never begins before audioStart,
    // which keeps metadata out of the search.
    const std::int64_t wanted = info.maxFrameBytes > 0 ? 2 * info.maxFrameBytes + 1024 : defaultFlacTailBytes;
    const std::int64_t tailStart = std::max (info.audioStart, length - std::min (wanted, maxFlacTailBytes));
    std::vector<std::uint8_t> tail ((size_t) (length - tailStart));
    if (! readHeldBytesAt (in, tailStart, tail.data(), (int) tail.size()))
        return false;
    const auto size = (std::int64_t) tail.size();

    // Going backwards, the first header that passes is the last one in the file.
    for (std::int64_t at = size - 2; at >= 0; --at)
    {
        FlacFrameHeader frame;
        if (tail[(size_t) at] != 0xFF || ! parseFrameHeader (tail.data() + at, size - at, info, frame))
            continue;
        if (info.totalSamples > 0 && frame.firstSample >= info.totalSamples)
            continue;

        // Complete when the CRC-16 over the frame ends at zero, either at the
        // end of the file or right before a trailing tag.
        bool complete = false;
        // The sum can reach zero by chance inside a frame, so a zero counts only where the data or
        // a tag boundary ends it.
        std::uint16_t crc = 0;
        for (std::int64_t i = at; i < size && ! complete; ++i)
        {
            crc = flacCrc16 (tail.data() + i, 1, crc);
            const std::int64_t end = i + 1;
            complete = crc == 0 && end - at > 6 && (end == size || startsTrailingTag (tail.data() + end, size - end));
        }
        // A frame starting at 40960 with 4096 samples gives 45056 when complete and 40960 when
        // cut.
        frames = complete ? frame.firstSample + frame.blockSize : frame.firstSample;
        if (info.totalSamples > 0)
            frames = std::min (frames, info.totalSamples);
        return true;
    }
    return false;
}

} // namespace tarvelo
