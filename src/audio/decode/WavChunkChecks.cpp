/*
 * Walks the chunks of RIFF and RF64 WAVE files straight from disk, to judge their structure or to
 * work out how many frames they hold. Every walk opens the file through the same header check,
 * starts at byte 12 and steps from chunk to chunk with 64-bit positions, keeping each one within
 * the file length so that the unsigned subtractions cannot wrap. The structure check refuses sizes
 * that overrun the file, while the two frame counters cut the data size down to the bytes present.
 * In RF64 files the ds64 chunk has to come before the data chunk for its 64-bit size to be used.
 */
#include "audio/decode/WavChunkChecks.h"

#include <cstring>

namespace tarvelo
{

namespace
{
// Bounds the work on a file made of countless tiny chunks. In the structure check, LIST sub-chunks
// draw on the same count.
constexpr int maxChunks = 8192;
constexpr std::uint64_t maxOtherChunkBytes = 1048576;
constexpr std::uint64_t maxOtherChunksTotal = 4194304;

// RIFF pads odd payloads with one byte that the size field leaves out: 5 becomes 6, and 6 stays 6.
// In 64 bits even 0xFFFFFFFF rounds up without wrapping.
std::uint64_t roundUpEven (std::uint64_t v) { return v + (v & 1); }

std::uint32_t le32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

std::uint64_t le64 (const std::uint8_t* p) { return (std::uint64_t) le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }

std::uint16_t le16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

// A short read counts as failure, so callers never parse a partly filled buffer.
bool readExactlyAt (juce::InputStream& in, std::uint64_t position, void* dest, int bytes)
{
    return in.setPosition ((juce::int64) position) && in.read (dest, bytes) == bytes;
}

bool isId (const std::uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

struct ChunkHeader
{
    std::uint8_t id[4];
    // Read from a 32-bit field but kept in 64 bits, so adding it to a file position cannot wrap.
    std::uint64_t size;
};

bool readChunkHeader (juce::InputStream& in, std::uint64_t position, ChunkHeader& header)
{
    std::uint8_t raw[8];
    if (! readExactlyAt (in, position, raw, 8))
        return false;
    std::memcpy (header.id, raw, 4);
    header.size = le32 (raw + 4);
    return true;
}

// Opens the file and checks the 12-byte RIFF/RF64 WAVE header.
struct RiffFile
{
    explicit RiffFile (const juce::File& file) : stream (file)
    {
        if (! stream.openedOk())
            return;
        length = (std::uint64_t) std::max<juce::int64> (0, stream.getTotalLength());
        // Once ok is true the length is at least 12, which callers rely on when they subtract 8 or
        // 12 from it.
        if (length <= 11 || ! readExactlyAt (stream, 0, header, 12) || ! isId (header + 8, "WAVE"))
            return;
        rf64 = isId (header, "RF64");
        ok = rf64 || isId (header, "RIFF");
    }

    juce::FileInputStream stream;
    std::uint64_t length = 0;
    std::uint8_t header[12] {};
    bool rf64 = false;
    bool ok = false;
};

// Checks that the sub-chunks fill a LIST exactly. The caller has already bounded `size` by the
// file and added it to `otherBytes`; sub-chunk sizes are added on top, so LIST contents weigh
// twice against the total. A LIST holding only its 4-byte type passes.
bool walkListChunk (juce::InputStream& in, std::uint64_t payload, std::uint64_t size, int& chunks,
                    std::uint64_t& otherBytes)
{
    if (size < 4)
        return false;
    const std::uint64_t listEnd = payload + size;
    std::uint64_t position = payload + 4;
    while (listEnd - position >= 8)
    {
        if (++chunks > maxChunks)
            return false;
        ChunkHeader sub;
        if (! readChunkHeader (in, position, sub))
            return false;
        const std::uint64_t subPayload = position + 8;
        // The loop condition leaves at least 8 bytes, so subPayload cannot pass listEnd and the
        // subtraction stays valid.
        if (sub.size > listEnd - subPayload || sub.size > maxOtherChunkBytes)
            return false;
        otherBytes += sub.size;
        // Refusing a LIST inside a LIST keeps the walk one level deep, with no recursion.
        if (otherBytes > maxOtherChunksTotal || isId (sub.id, "LIST"))
            return false;
        position = subPayload + roundUpEven (sub.size);
        // The pad byte must lie inside the LIST too. One 5-byte sub-chunk needs a LIST size of 4 +
        // 8 + 6 = 18; with 17 the position ends one past listEnd.
        if (position > listEnd)
            return false;
    }
    // One to seven leftover bytes, too few for another header, fail here.
    return position == listEnd;
}

bool isAcceptedSampleFormat (int formatTag, const std::uint8_t* fmt, std::uint64_t available)
{
    static constexpr std::uint8_t pcm[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
    static constexpr std::uint8_t ieeeFloat[16] = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
    static constexpr std::uint8_t ambisonicPcm[16] = { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xD3, 0x11,
                                                       0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00 };
    if (formatTag == 1 || formatTag == 3)
        return true;
    // The extensible form keeps its 16-byte sub-format at offset 24, so 40 bytes must be present
    // before it is compared.
    if (formatTag != 0xFFFE || available < 40)
        return false;
    const std::uint8_t* guid = fmt + 24;
    return std::memcmp (guid, pcm, 16) == 0 || std::memcmp (guid, ieeeFloat, 16) == 0
           || std::memcmp (guid, ambisonicPcm, 16) == 0;
}

bool hasWavExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav") || file.hasFileExtension ("bwf");
}
} // namespace

bool isWavStructureValid (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    return hasWavExtension (file) ? validateWavChunks (file) : true;
}

bool validateWavChunks (const juce::File& file)
{
    RiffFile riff (file);
    if (! riff.ok)
        return false;
    auto& in = riff.stream;
    const std::uint64_t length = riff.length;
    // The RIFF size leaves out the first 8 bytes: a 1044-byte file may declare at most 1036. A
    // smaller value passes, and the walk still runs to the real end of the file. RF64 files skip
    // this test because their real sizes are in ds64.
    if (! riff.rf64 && (std::uint64_t) le32 (riff.header + 4) > length - 8)
        return false;

    bool sawData = false, sawDs64 = false;
    std::uint64_t ds64DataSize = 0, otherBytes = 0, position = 12;
    int chunks = 0;
    while (length - position >= 8)
    {
        if (++chunks > maxChunks)
            return false;
        ChunkHeader chunk;
        if (! readChunkHeader (in, position, chunk))
            return false;
        const std::uint64_t payload = position + 8;
        std::uint64_t next = 0;

        // This size means "see ds64", so it is accepted only for the data chunk of an RF64 file
        // whose ds64 has already been read.
        if (chunk.size == 0xFFFFFFFFu)
        {
            if (! riff.rf64 || ! isId (chunk.id, "data") || ! sawDs64 || ds64DataSize > length - payload)
                return false;
            next = payload + roundUpEven (ds64DataSize);
            sawData = true;
        }
        else
        {
            if (chunk.size > length - payload)
                return false;
            const bool isFmt = isId (chunk.id, "fmt "), isData = isId (chunk.id, "data");
            if (! isFmt && ! isData)
            {
                if (chunk.size > maxOtherChunkBytes)
                    return false;
                // The running total stops many chunks, each within its own limit, from adding up
                // to a large amount.
                otherBytes += chunk.size;
                if (otherBytes > maxOtherChunksTotal)
                    return false;
            }
            if (riff.rf64 && isId (chunk.id, "ds64"))
            {
                std::uint8_t ds64[16];
                if (chunk.size < 28 || ! readExactlyAt (in, payload, ds64, 16))
                    return false;
                // Bytes 8 to 15 of ds64 hold the data size, after the 8-byte RIFF size.
                ds64DataSize = le64 (ds64 + 8);
                sawDs64 = true;
            }
            if (isId (chunk.id, "LIST") && ! walkListChunk (in, payload, chunk.size, chunks, otherBytes))
                return false;
            if (isData)
                sawData = true;
            next = payload + roundUpEven (chunk.size);
        }

        // A chunk of size 0 fails here, since next then equals payload, and so does an odd-sized
        // last chunk whose pad byte is missing.
        if (next <= payload || next > length)
            return false;
        position = next;
    }
    return sawData;
}

bool exactWavLengthFromChunks (const juce::File& file, const juce::AudioFormatReader& reader, std::int64_t& frames)
{
    if (! hasWavExtension (file))
    {
        frames = 0;
        return false;
    }
    return exactWavFramesFromChunks (file, reader, frames);
}

bool exactWavFramesFromChunks (const juce::File& file, const juce::AudioFormatReader& reader, std::int64_t& frames)
{
    frames = 0;
    RiffFile riff (file);
    if (! riff.ok)
        return false;
    auto& in = riff.stream;
    const std::uint64_t length = riff.length;

    // Bits are rounded up to whole bytes: 2 channels of 24 bits give (48 + 7) / 8 = 6 bytes.
    const std::int64_t wantedFrameBytes = ((std::int64_t) reader.numChannels * reader.bitsPerSample + 7) / 8;
    if (wantedFrameBytes < 1 || wantedFrameBytes > 2147483647 || length - 12 < 8)
        return false;

    std::uint64_t ds64DataSize = 0, dataBytes = 0, frameSize = 0, position = 12;
    bool sawData = false;

    // Gives a count only when the data is a whole number of frames: with 6-byte frames, 1002 bytes
    // make 167 frames and 1000 bytes fail.
    const auto finish = [&] {
        if (frameSize == 0 || dataBytes == 0 || dataBytes % frameSize != 0)
            return false;
        frames = (std::int64_t) (dataBytes / frameSize);
        return true;
    };

    for (int chunkIndex = 0; chunkIndex < maxChunks; ++chunkIndex)
    {
        ChunkHeader chunk;
        if (! readChunkHeader (in, position, chunk))
            return false;
        const std::uint64_t payload = position + 8;
        if (payload > length)
            return false;
        const std::uint64_t available = std::min (chunk.size, length - payload);

        if (riff.rf64 && isId (chunk.id, "ds64") && available >= 28)
        {
            std::uint8_t ds64[24];
            if (! readExactlyAt (in, payload, ds64, 24))
                return false;
            ds64DataSize = le64 (ds64 + 8);
        }
        else if (isId (chunk.id, "fmt ") && available >= 16)
        {
            std::uint8_t fmt[40] {};
            // Shorter fmt chunks are normal, so only the bytes present are read, up to 40, and the
            // rest stay zero.
            const int wanted = (int) std::min<std::uint64_t> (available, sizeof (fmt));
            if (! readExactlyAt (in, payload, fmt, wanted))
                return false;
            const int formatTag = le16 (fmt);
            const int channels = le16 (fmt + 2);
            const int blockAlign = le16 (fmt + 12);
            const int bits = le16 (fmt + 14);
            // If the fmt chunk disagrees with the reader in channels, bits or block size,
            // frameSize stays 0 and no count is given.
            if (isAcceptedSampleFormat (formatTag, fmt, available) && channels == (int) reader.numChannels
                && bits == (int) reader.bitsPerSample && blockAlign == wantedFrameBytes)
                frameSize = (std::uint64_t) blockAlign;
        }
        else if (isId (chunk.id, "data"))
        {
            dataBytes = available;
            if (riff.rf64 && ds64DataSize != 0)
                dataBytes = std::min (ds64DataSize, length - payload);
            sawData = true;
            if (frameSize != 0)
                return finish();
        }

        const std::uint64_t next = payload + roundUpEven (chunk.size);
        if (next <= payload || next > length)
            return sawData && frameSize != 0 && finish();
        if (length - next < 8)
            return false;
        position = next;
    }
    return false;
}

bool wavFramesHeldByFile (const juce::File& file, int frameBytes, std::int64_t& frames)
{
    frames = 0;
    RiffFile riff (file);
    if (! riff.ok || frameBytes < 1)
        return false;
    auto& in = riff.stream;
    const std::uint64_t length = riff.length;
    std::uint64_t ds64DataSize = 0, position = 12;

    for (int chunkIndex = 0; chunkIndex < maxChunks && length - position >= 8; ++chunkIndex)
    {
        ChunkHeader chunk;
        if (! readChunkHeader (in, position, chunk))
            return false;
        const std::uint64_t payload = position + 8;
        if (riff.rf64 && isId (chunk.id, "ds64") && chunk.size >= 28 && length - payload >= 24)
        {
            std::uint8_t ds64[24];
            if (! readExactlyAt (in, payload, ds64, 24))
                return false;
            ds64DataSize = le64 (ds64 + 8);
        }
        else if (isId (chunk.id, "data"))
        {
            // With a declared size of 0xFFFFFFFF, a 1044-byte file whose payload starts at 44 and
            // 4-byte frames, the smaller value is 1000 bytes, giving 250 frames. The division
            // drops a partial last frame.
            const std::uint64_t declared = riff.rf64 && ds64DataSize != 0 ? ds64DataSize : chunk.size;
            frames = (std::int64_t) (std::min (declared, length - payload) / (std::uint64_t) frameBytes);
            return true;
        }
        const std::uint64_t next = payload + roundUpEven (chunk.size);
        if (next <= payload || next > length)
            return false;
        position = next;
    }
    return false;
}

} // namespace tarvelo
