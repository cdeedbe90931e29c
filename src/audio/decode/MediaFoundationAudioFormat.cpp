/*
 * Reads compressed audio through FFmpeg as a JUCE reader and measures file lengths by decoding.
 * MediaFoundationAudioFormat builds an MfAacReader, whose constructor opens the decoder and
 * settles the length; a sample rate of zero afterwards means that opening failed. readSamples then
 * serves requests from one decoded block at a time, known by its frame range from bufferStart up
 * to bufferEnd, and readNextBlock replaces that block. A jump is done by decoding onward,
 * reopening from the start or seeking, depending on container and position. The decoder reads from
 * the reader's input stream, so it has to be closed before that stream is rewound or deleted.
 */
#include "audio/decode/MediaFoundationAudioFormat.h"

#include "audio/decode/ReaderSampleCopies.h"
#include "platform/FfmpegAudioSource.h"

#include <cmath>
#include <cstring>

namespace tarvelo
{

using platform::DecodedBlock;
using platform::DecodedSampleFormat;
using platform::FfmpegAudioSource;

namespace
{
// The decoder's timestamps and seek positions count units of 100 ns; 48000 frames at 48 kHz are
// 10000000 of them.
constexpr std::int64_t hundredNsPerSecond = 10000000;
// 12 hours at 48 kHz: a longer measurement is refused.
constexpr std::int64_t maxMeasuredFrames = 2073600000;
// Jumps to frames below this are decoded from the start instead of sought, even where the
// container has an index; at 48 kHz that is about 171 ms of audio.
constexpr std::int64_t decodeFromStartBelow = 8192;
// Decoded blocks between two stop checks of a measurement.
constexpr int blocksPerStopCheck = 64;
} // namespace

//==============================================================================
MediaFoundationAudioFormat::MediaFoundationAudioFormat()
    : juce::AudioFormat (formatName, juce::StringArray { ".m4a", ".aac", ".m4b" })
{
}

// On success the reader owns `source`. On failure the stream is deleted with the reader unless the
// caller asked to keep it.
juce::AudioFormatReader* MediaFoundationAudioFormat::createReaderFor (juce::InputStream* source,
                                                                     bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    auto reader = std::make_unique<MfAacReader> (source);
    if (reader->sampleRate > 0.0)
        return reader.release();
    // JUCE's base reader deletes its input when destroyed, so the pointer is cleared to leave the
    // stream with the caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

//==============================================================================
MfAacReader::MfAacReader (juce::InputStream* source, bool allowFloatOutput)
    : MfAacReader (source, Options { allowFloatOutput })
{
}

MfAacReader::MfAacReader (juce::InputStream* source, const Options& options)
    : juce::AudioFormatReader (source, options.formatName)
{
    // Zero marks the reader as unusable; the real rate is set as the last step, once a length has
    // been accepted.
    sampleRate = 0.0;
    lengthInSamples = 0;
    keepAll = options.keepAllSamples;
    const bool allowFloatOutput = options.allowFloatOutput;
    if (input == nullptr || ! openDecoder (allowFloatOutput))
        return;

    floatAllowed = allowFloatOutput;
    // Only MP4-family containers carry a sample index that seeks exactly;
    // raw streams (ADTS, MP3) seek by bitrate guesses, so they are decoded
    // forward. So is everything read with every sample kept, whose
    // timestamps do not count the samples a player would trim.
    seekByDecoding = keepAll || ! decoder->containerName().startsWith ("mov");
    // Kept apart from lengthInSamples, which may come from the caller or from counting instead.
    containerFrames = decoder->durationFrames();
    std::int64_t length = 0;
    // The order matters: a length given by the caller wins, then the container's figure when all
    // samples are kept, and only an estimated duration costs a full decode.
    if (options.knownLength > 0)
        length = options.knownLength;
    else if (keepAll)
        length = std::max<std::int64_t> (0, containerFrames); // the caller knows better, or says so
    else if (decoder->durationIsEstimate())
    {
        // Raw ADTS: FFmpeg only guesses the duration from the bitrate, so count.
        length = countDecodedFrames();
        // Counting has run the decoder to the end of the stream, so it must be rewound and opened
        // again before the first read. If that fails, the length of 0 makes the opening fail
        // below.
        if (length > 0 && (! input->setPosition (0) || ! openDecoder (allowFloatOutput)))
            length = 0;
    }
    else if (decoder->durationHundredNs() > 0)
    {
        length = decoder->durationFrames();
    }

    // With keepAll a length of 0 is accepted and the reader stays open; otherwise a reader without
    // a length is given up.
    if (length <= 0 && ! keepAll)
    {
        decoder.reset();
        return;
    }
    lengthInSamples = length;
    sampleRate = (double) decoder->format().sampleRate; // the decoder may have been reopened above
}

MfAacReader::~MfAacReader()
{
    decoder.reset(); // before the base class deletes the stream it reads from
}

// Puts the reader back to frame 0 with nothing buffered. It serves the first opening, the restart
// after counting and readSamples when it has to go backwards.
bool MfAacReader::openDecoder (bool allowFloatOutput)
{
    decoder.reset();
    // Float first; 16-bit integer output when float cannot be had.
    for (bool useFloat : { true, false })
    {
        if (useFloat && ! allowFloatOutput)
            continue;
        // Repeated for each attempt, because a failed float opening may have moved the stream.
        if (! input->setPosition (0))
            return false;
        decoder = FfmpegAudioSource::open (*input, { useFloat, keepAll, true });
        if (decoder != nullptr)
            break;
    }
    if (decoder == nullptr)
        return false;

    // The format fields are taken from the decoder that did open, since the integer fallback
    // changes the sample size and how JUCE must interpret the data.
    const auto& format = decoder->format();
    positions = decoder->channelPositions();
    isFloat = format.sampleFormat == DecodedSampleFormat::float32;
    numChannels = (unsigned int) format.channels;
    bitsPerSample = isFloat ? 32 : 16;
    usesFloatingPointData = isFloat;
    bytesPerFrame = format.bytesPerFrame;
    bufferStart = bufferEnd = 0;
    decoded.clear();
    decodedPlanes = nullptr;
    producedAudio = sawDecodeError = false;
    return true;
}

// Runs the decoder to its end and returns the frames it delivered. Damaged packets add nothing and
// are passed over; a format change, a failure or an excessive length gives 0, which the
// constructor treats as no usable length.
std::int64_t MfAacReader::countDecodedFrames()
{
    std::int64_t total = 0;
    for (;;)
    {
        const auto block = decoder->readNext();
        switch (block.status)
        {
            case DecodedBlock::Status::audio:
                total += block.frames;
                if (total > maxMeasuredFrames)
                    return 0;
                break;
            case DecodedBlock::Status::decodeError: break;
            case DecodedBlock::Status::endOfStream: return total;
            case DecodedBlock::Status::formatChanged:
            case DecodedBlock::Status::failed: return 0;
        }
    }
}

std::vector<int> MfAacReader::channelPositions() const
{
    return positions;
}

// Replaces the held block with the next decoded one and sets its frame range. The wanted start and
// count matter only at the end of the stream, where they give the range of silence. False means
// that the position or format can no longer be relied on.
bool MfAacReader::readNextBlock (std::int64_t wantedStart, bool afterSeek, int wantedFrames)
{
    // The decoder's next read ends the planes at hand: nothing is held from
    // here until a block comes.
    bufferStart = bufferEnd;
    decodedPlanes = nullptr;
    for (;;)
    {
        const auto block = decoder->readNext();
        switch (block.status)
        {
            case DecodedBlock::Status::decodeError:
                sawDecodeError = true;
                continue; // the decoder goes on with the next packet
            case DecodedBlock::Status::formatChanged:
            case DecodedBlock::Status::failed:
                return false;
            case DecodedBlock::Status::endOfStream:
                // A stream that never produced audio but failed to decode is
                // corrupt, not short.
                if (! producedAudio && sawDecodeError)
                    return false;
                // Silence for the wanted frames; nothing is stored for it.
                decoded.clear();
                decodedPlanes = nullptr;
                bufferStart = wantedStart;
                bufferEnd = wantedStart + wantedFrames;
                return true;
            case DecodedBlock::Status::audio:
            {
                // Without a seek a block starts where the previous one ended. Counting frames this
                // way avoids rounding timestamps for each block.
                std::int64_t first = bufferEnd;
                if (afterSeek)
                {
                    // After a seek the timestamp is the only clue to where the block lies, so
                    // without one the read has to fail.
                    if (block.timestamp100ns == DecodedBlock::unknownTimestamp)
                        return false;
                    // Rounding to the nearest frame undoes the coarse time unit: 213333 at 48 kHz
                    // is 1023.998 and must become frame 1024, not 1023.
                    first = (std::int64_t) std::llround ((double) block.timestamp100ns * sampleRate
                                                         / (double) hundredNsPerSecond);
                }
                // Planar blocks are used in place and belong to the decoder until its next read;
                // interleaved bytes are copied into `decoded`.
                if (block.planes != nullptr)
                {
                    decoded.clear();
                    decodedPlanes = block.planes;
                }
                else
                {
                    const auto bytes = (size_t) block.frames * (size_t) bytesPerFrame;
                    decoded.assign (block.data, block.data + bytes);
                    decodedPlanes = nullptr;
                }
                bufferStart = first;
                bufferEnd = first + block.frames;
                producedAudio = true;
                return true;
            }
        }
    }
}

// Fills the request piece by piece: each round makes sure that the held block contains the next
// wanted frame, then copies as much as that block offers. Small consecutive reads are served from
// the same block without decoding again.
bool MfAacReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                               juce::int64 startSampleInFile, int numSamples)
{
    if (! isOpen())
        return false;
    if (numSamples <= 0)
        return true;

    clipReadToLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    while (numSamples > 0)
    {
        if (startSampleInFile < bufferStart || startSampleInFile >= bufferEnd)
        {
            bool afterSeek = false;
            // A request that starts exactly at bufferEnd needs no jump and goes straight to the
            // next block. With blocks held up to frame 6144, a request for 7000 decodes onward,
            // one for 100 reopens, and one for 100000 seeks if the container allows it.
            if (startSampleInFile != bufferEnd && (seekByDecoding || startSampleInFile < decodeFromStartBelow))
            {
                // Decode forward from where we are, or from the start when the
                // wanted frame lies behind: raw streams have no exact seek
                // index, and near the start this is as fast as a seek and
                // bit-exact.
                if (startSampleInFile < bufferEnd)
                {
                    if (! openDecoder (floatAllowed))
                        return false;
                }
            }
            else if (startSampleInFile != bufferEnd)
            {
                // The cast rounds down, so the requested time is not later than the wanted frame:
                // frame 10000 at 44.1 kHz gives 2267573.7 and asks for 2267573.
                const auto position = (std::int64_t) ((double) startSampleInFile * (double) hundredNsPerSecond / sampleRate);
                if (! decoder->seek (position))
                    return false;
                // The held frames lie before the jump; an empty range keeps them from being taken
                // for the new position.
                bufferStart = bufferEnd = 0;
                afterSeek = true;
            }
            // The block found may end before the wanted frame, so blocks are read and dropped
            // until one reaches it.
            do
            {
                const auto previousEnd = bufferEnd;
                if (! readNextBlock (startSampleInFile, afterSeek, numSamples))
                    return false;
                // The wanted frame was skipped over. Failing here keeps later audio from being
                // delivered at the wrong position.
                if (bufferStart > startSampleInFile)
                    return false;
                // A block that does not advance the end would keep this loop running for ever. The
                // first block after a seek is exempt, as its position comes from its timestamp.
                if (! afterSeek && bufferEnd <= previousEnd)
                    return false;
                // Only the first block after a seek is placed by timestamp; later ones are counted
                // on from it.
                afterSeek = false;
            } while (startSampleInFile >= bufferEnd);
        }

        const auto available = bufferEnd - startSampleInFile;
        const int count = (int) std::min<std::int64_t> (available, numSamples);
        const auto frameOffset = startSampleInFile - bufferStart;
        if (count < 1 || frameOffset < 0)
            return false;

        // The planes must be tested first: `decoded` is empty for planar blocks too, and they
        // would otherwise be output as silence.
        if (decodedPlanes != nullptr)
        {
            copyPlanarFloatFrames (decodedPlanes, (int) numChannels, (int) frameOffset, destChannels, numDestChannels,
                                   startOffsetInDestBuffer, count);
        }
        else if (decoded.empty())
        {
            // End of stream: silence.
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                    std::memset (destChannels[c] + startOffsetInDestBuffer, 0, sizeof (int) * (size_t) count);
        }
        else if (isFloat)
        {
            // The int pointers carry float bit patterns here, which is how JUCE passes samples
            // when usesFloatingPointData is set.
            deinterleaveFloatFrames (reinterpret_cast<const float*> (decoded.data()) + frameOffset * numChannels,
                                     (int) numChannels, destChannels, numDestChannels, startOffsetInDestBuffer, count);
        }
        else
        {
            deinterleavePcm16Frames (reinterpret_cast<const std::int16_t*> (decoded.data()) + frameOffset * numChannels,
                                     (int) numChannels, destChannels, numDestChannels, startOffsetInDestBuffer, count);
        }

        startSampleInFile += count;
        startOffsetInDestBuffer += count;
        numSamples -= count;
    }
    return true;
}

//==============================================================================
void deinterleaveFloatFrames (const float* source, int sourceChannels, int* const* dest, int destChannels,
                              int destOffset, int frames)
{
    for (int c = 0; c < destChannels; ++c)
    {
        if (dest[c] == nullptr)
            continue;
        auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;
        // Destination channels that the source lacks are silenced, not filled with a copy of
        // another channel.
        if (c >= sourceChannels)
        {
            std::memset (out, 0, sizeof (float) * (size_t) frames);
            continue;
        }
        const float* in = source + c;
        for (int i = 0; i < frames; ++i)
            out[i] = in[(size_t) i * (size_t) sourceChannels];
    }
}

void deinterleavePcm16Frames (const std::int16_t* source, int sourceChannels, int* const* dest, int destChannels,
                              int destOffset, int frames)
{
    for (int c = 0; c < destChannels; ++c)
    {
        if (dest[c] == nullptr)
            continue;
        int* out = dest[c] + destOffset;
        if (c >= sourceChannels)
        {
            std::memset (out, 0, sizeof (int) * (size_t) frames);
            continue;
        }
        const std::int16_t* in = source + c;
        // JUCE expects integer samples in the top bits of 32, so 1 becomes 65536 and -32768
        // becomes the lowest int. The shift is done unsigned because shifting a negative value
        // left is undefined before C++20.
        for (int i = 0; i < frames; ++i)
            out[i] = (int) ((std::uint32_t) (std::int32_t) in[(size_t) i * (size_t) sourceChannels] << 16);
    }
}

//==============================================================================
std::int64_t measureLengthWithMediaFoundation (const juce::File& file, double& sampleRate,
                                               const DecodeStopPredicate& shouldStop)
{
    // Stays 0 on every path that returns 0, so the caller gets a rate only together with a length.
    sampleRate = 0.0;
    if (! file.existsAsFile())
        return 0;
    juce::FileInputStream input (file);
    if (! input.openedOk())
        return 0;
    // Declared after `input`, so it is destroyed first, while the stream it reads from still
    // exists.
    auto decoder = FfmpegAudioSource::open (input, { true, true });
    if (decoder == nullptr)
        return 0;

    const bool mp3 = decoder->codecName() == "mp3";
    std::int64_t total = 0;
    for (int blocks = 0;; ++blocks)
    {
        // The first check comes before any decoding. A stop returns 0, the same answer as a file
        // that cannot be measured.
        if (blocks % blocksPerStopCheck == 0 && stopRequested (shouldStop))
            return 0;
        const auto block = decoder->readNext();
        if (block.status == DecodedBlock::Status::endOfStream)
            break;
        // A damaged MP3 frame is passed over and counting goes on; for other codecs the same error
        // ends the measurement with 0.
        if (block.status == DecodedBlock::Status::decodeError && mp3)
            continue;
        if (block.status != DecodedBlock::Status::audio)
            return 0;
        total += block.frames;
        if (total > maxMeasuredFrames)
            return 0;
    }
    if (total <= 0)
        return 0;
    sampleRate = (double) decoder->format().sampleRate;
    return total;
}

} // namespace tarvelo
