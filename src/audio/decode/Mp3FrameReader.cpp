#include "audio/decode/Mp3FrameReader.h"

#include "audio/decode/ReaderSampleCopies.h"
#include "platform/FfmpegPacketDecoder.h"

#include <algorithm>

namespace tarvelo
{

using platform::FfmpegPacketDecoder;

namespace
{
// The file is read in pieces of this size: a few hundred frames each.
constexpr int windowCapacity = 262144;
// A read this few frames ahead of the decoder decodes on to it rather than
// jumping.
constexpr std::int64_t decodeOnWithin = 4;
// How far back a jump may start the decoder: enough frames, even of the
// smallest size, to carry a full bit reservoir.
constexpr std::int64_t maxPrerollFrames = 512;
} // namespace

std::unique_ptr<Mp3FrameReader> Mp3FrameReader::open (const juce::File& file, const Mp3LengthProbe& walk,
                                                      Mp3FrameIndex index)
{
    if (walk.frameCount < 1 || walk.sampleRate <= 0 || index.offsets.empty())
        return nullptr;
    auto input = std::make_unique<juce::FileInputStream> (file);
    if (! input->openedOk())
        return nullptr;
    auto decoder = FfmpegPacketDecoder::open (FfmpegPacketDecoder::Codec::mp3);
    if (decoder == nullptr)
        return nullptr;
    std::unique_ptr<Mp3FrameReader> reader (new Mp3FrameReader (input.release(), walk, std::move (index), std::move (decoder)));
    // The first frame tells the channels and proves the decoder agrees with
    // the walk; it stays at hand for the first read.
    if (! reader->jumpTo (0))
        return nullptr;
    return reader;
}

Mp3FrameReader::Mp3FrameReader (juce::InputStream* source, const Mp3LengthProbe& walk, Mp3FrameIndex frameIndex,
                                std::unique_ptr<FfmpegPacketDecoder> frameDecoder)
    : juce::AudioFormatReader (source, formatName),
      decoder (std::move (frameDecoder)),
      index (std::move (frameIndex)),
      frameCount (walk.frameCount),
      samplesPerFrame ((int) (walk.totalSamples / walk.frameCount)),
      walkRate (walk.sampleRate),
      fileLength (source->getTotalLength())
{
    sampleRate = walk.sampleRate;
    lengthInSamples = walk.totalSamples;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    numChannels = 0; // set by the first frame
}

Mp3FrameReader::~Mp3FrameReader()
{
    decoder.reset();
}

const std::uint8_t* Mp3FrameReader::bytesAt (std::int64_t offset, int count)
{
    if (offset >= windowStart && offset + count <= windowStart + windowBytes)
        return window.data() + (offset - windowStart);
    const int wanted = std::max (count, windowCapacity);
    if ((int) window.size() < wanted)
        window.resize ((size_t) wanted);
    windowStart = offset;
    windowBytes = 0;
    if (! input->setPosition (offset))
        return nullptr;
    windowBytes = std::max (0, input->read (window.data(), wanted));
    return windowBytes >= count ? window.data() : nullptr;
}

// The bytes of counted frame `frame`, starting at `offset`: a valid header
// of the walk's rate and frame size, and all of its bytes (the last frame,
// cut short in the file, completed with the filler bytes it lost).
bool Mp3FrameReader::frameAt (std::int64_t offset, std::int64_t frame, FrameBytes& bytes)
{
    const auto* header = bytesAt (offset, 4);
    Mp3FrameLayout layout;
    if (header == nullptr || ! readMp3FrameLayout (header, layout) || layout.sampleRate != walkRate
        || layout.samplesPerFrame != samplesPerFrame)
        return false;
    bytes.length = layout.frameLength;
    bytes.samples = layout.samplesPerFrame;
    if (offset + layout.frameLength <= fileLength)
    {
        bytes.data = bytesAt (offset, layout.frameLength);
        return bytes.data != nullptr;
    }
    if (frame != frameCount - 1 || ! index.truncatedFinalFrame)
        return false;
    const auto present = (int) (fileLength - offset);
    const auto* data = bytesAt (offset, present);
    if (data == nullptr)
        return false;
    completedFinalFrame.assign (data, data + present);
    completedFinalFrame.resize ((size_t) layout.frameLength, 0xFF);
    bytes.data = completedFinalFrame.data();
    return true;
}

// Places the decoder's next frame at counted frame `frame`, found from the
// index by stepping over the headers after the indexed frame before it.
bool Mp3FrameReader::moveTo (std::int64_t frame)
{
    nextFrame = -1;
    const auto slot = (size_t) (frame / Mp3FrameIndex::stride);
    if (frame < 0 || frame >= frameCount || slot >= index.offsets.size())
        return false;
    std::int64_t at = (std::int64_t) slot * Mp3FrameIndex::stride;
    std::int64_t offset = index.offsets[slot];
    for (; at < frame; ++at)
    {
        const auto* header = bytesAt (offset, 4);
        Mp3FrameLayout layout;
        if (header == nullptr || ! readMp3FrameLayout (header, layout))
            return false;
        offset += layout.frameLength;
    }
    nextFrame = frame;
    nextOffset = offset;
    return true;
}

// Decodes the decoder's next frame. `keep`: it is a wanted frame, held for
// reading; it must decode to a whole frame of the file's rate and channels.
// A frame decoded only to settle the decoder may fail.
bool Mp3FrameReader::decodeNext (bool keep)
{
    heldFrame = -1; // the decoder's next call ends the held samples
    FrameBytes bytes;
    if (nextFrame < 0 || nextFrame >= frameCount || ! frameAt (nextOffset, nextFrame, bytes))
    {
        nextFrame = -1;
        return false;
    }
    const auto out = decoder->decode (bytes.data, bytes.length);
    const auto frame = nextFrame;
    ++nextFrame;
    nextOffset += bytes.length;
    if (! keep && out.status != FfmpegPacketDecoder::Output::Status::failed)
        return true;

    const bool whole = out.status == FfmpegPacketDecoder::Output::Status::audio && out.frames == bytes.samples
                       && out.sampleRate == walkRate && (numChannels == 0 || out.channels == (int) numChannels);
    if (! whole)
    {
        nextFrame = -1;
        return false;
    }
    numChannels = (unsigned int) out.channels;
    heldFrame = frame;
    heldPlanes = out.planes;
    return true;
}

// Restarts the decoder so that counted frame `frame` decodes as it does in
// a decode from the start. Its samples depend on the two granules before it
// (the overlap of the transform and the synthesis filter's history): the
// frame before it in MPEG-1, two frames of one granule each in MPEG-2 and
// 2.5; both are decoded first. Their main data may begin up to a
// reservoir's worth of bytes back, in the main data of the frames before
// them: the decoder starts early enough to have those too.
bool Mp3FrameReader::jumpTo (std::int64_t frame)
{
    if (frame < 0 || frame >= frameCount)
        return false;
    constexpr std::int64_t settlingFrames = 2;
    if (frame > settlingFrames)
    {
        const auto settling = frame - settlingFrames;
        const auto earliest = std::max<std::int64_t> (0, settling - maxPrerollFrames);
        if (! moveTo (earliest))
            return false;
        // Where each frame from `earliest` to `settling` starts, and how
        // much main data each carries.
        std::vector<std::pair<std::int64_t, int>> frames;
        frames.reserve ((size_t) (settling - earliest + 1));
        std::int64_t offset = nextOffset;
        int reservoir = 0;
        for (auto at = earliest; at <= settling; ++at)
        {
            const auto* header = bytesAt (offset, 4);
            Mp3FrameLayout layout;
            if (header == nullptr || ! readMp3FrameLayout (header, layout))
                return false;
            frames.emplace_back (offset, std::max (0, layout.frameLength - layout.mainDataOffset));
            reservoir = layout.maxReservoirBytes;
            offset += layout.frameLength;
        }
        // Back from the first settling frame until the frames passed carry a
        // full reservoir of main data.
        auto first = (std::int64_t) frames.size() - 1;
        for (int carried = 0; first > 0 && carried < reservoir;)
            carried += frames[(size_t) --first].second;
        nextFrame = earliest + first;
        nextOffset = frames[(size_t) first].first;
    }
    else if (! moveTo (0))
    {
        return false;
    }

    decoder->reset();
    heldFrame = -1;
    while (nextFrame < frame)
        if (! decodeNext (false))
            return false;
    return decodeNext (true);
}

bool Mp3FrameReader::loadFrame (std::int64_t frame)
{
    if (nextFrame >= 0 && frame >= nextFrame && frame - nextFrame <= decodeOnWithin)
    {
        while (nextFrame < frame)
            if (! decodeNext (true))
                return false;
        return decodeNext (true);
    }
    return jumpTo (frame);
}

bool Mp3FrameReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0)
        return true;
    clipReadToLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    while (numSamples > 0)
    {
        const auto frame = startSampleInFile / samplesPerFrame;
        if (frame != heldFrame && ! loadFrame (frame))
            return false;
        const auto within = (int) (startSampleInFile - frame * samplesPerFrame);
        const int count = std::min (samplesPerFrame - within, numSamples);
        copyPlanarFloatFrames (heldPlanes, (int) numChannels, within, destChannels, numDestChannels,
                               startOffsetInDestBuffer, count);
        startSampleInFile += count;
        startOffsetInDestBuffer += count;
        numSamples -= count;
    }
    return true;
}

} // namespace tarvelo
