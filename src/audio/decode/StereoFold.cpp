/*
 * Turns multichannel audio into stereo through a table of gains, one to the left and one to the
 * right for each source channel. For a given reader, the declared channel places are looked up
 * first, then matched against the known surround layouts, and the plain fold steps in when nothing
 * usable is declared or the layout is another one. The mixing step adds to what the destination
 * already holds, so its frames must be cleared before the first block is folded in.
 */
#include "audio/decode/StereoFold.h"

#include "audio/decode/MediaFoundationAudioFormat.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
constexpr float minus3dB = 0.70710678f;

// Compares the places as sets in any order, so Vorbis channel order matches as well as WAVE order.
// The lists are taken by value because sorting the caller's own list would lose its channel order.
// A repeated place makes the match fail.
bool isLayout (std::vector<int> positions, std::vector<int> wanted)
{
    std::sort (positions.begin(), positions.end());
    std::sort (wanted.begin(), wanted.end());
    return positions == wanted;
}

// WAVE channels follow the mask bits from lowest to highest, so ascending bits give channel order:
// mask 0x3F yields 0, 1, 2, 3, 4, 5.
std::vector<int> maskPositions (std::uint32_t mask)
{
    std::vector<int> positions;
    for (int bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1u)
            positions.push_back (bit);
    return positions;
}
} // namespace

StereoFold plainStereoFold (int channels)
{
    StereoFold fold;
    channels = std::max (0, channels);
    fold.left.assign ((size_t) channels, 0.0f);
    fold.right.assign ((size_t) channels, 0.0f);
    // Mono needs its own case, as the loop below would send channel 0 to the left only.
    if (channels == 1)
    {
        fold.left[0] = fold.right[0] = 1.0f;
        return fold;
    }
    for (int i = 0; i < channels; ++i)
    {
        // Four channels give left gains 1, 0, 0.5, 0 and right gains 0, 1, 0, 0.5.
        const float gain = i < 2 ? 1.0f : 0.5f;
        (i % 2 == 0 ? fold.left : fold.right)[(size_t) i] = gain;
    }
    return fold;
}

StereoFold stereoFoldForPositions (const std::vector<int>& positions)
{
    using namespace speaker;
    const bool known = isLayout (positions, { frontLeft, frontRight, centre, lfe, backLeft, backRight })
                       || isLayout (positions, { frontLeft, frontRight, centre, lfe, sideLeft, sideRight })
                       || isLayout (positions, { frontLeft, frontRight, centre, lfe, backLeft, backRight, sideLeft, sideRight });
    if (! known)
        return plainStereoFold ((int) positions.size());

    StereoFold fold;
    fold.standardDownmix = true;
    fold.left.assign (positions.size(), 0.0f);
    fold.right.assign (positions.size(), 0.0f);
    // Gains are stored by channel index, not by place: in Vorbis 5.1 the centre is channel 1, so
    // index 1 gets the centre gain on both sides. Nothing is scaled down, so a side of 5.1 can sum
    // to 1 + 0.707 + 0.707, about 2.41 times full scale.
    for (size_t i = 0; i < positions.size(); ++i)
    {
        switch (positions[i])
        {
            case frontLeft:  fold.left[i] = 1.0f; break;
            case frontRight: fold.right[i] = 1.0f; break;
            case centre:     fold.left[i] = fold.right[i] = minus3dB; break;
            case backLeft:
            case sideLeft:   fold.left[i] = minus3dB; break;
            case backRight:
            case sideRight:  fold.right[i] = minus3dB; break;
            default:         break; // LFE
        }
    }
    return fold;
}

std::vector<int> declaredSpeakerPositions (juce::AudioFormatReader& reader)
{
    using namespace speaker;
    const int channels = (int) reader.numChannels;
    const auto format = reader.getFormatName();
    std::vector<int> positions;

    if (auto* ffmpeg = dynamic_cast<MfAacReader*> (&reader))
        positions = ffmpeg->channelPositions();
    else if (format == "WAV file")
    {
        // Only WAVE_FORMAT_EXTENSIBLE files carry a mask.
        const auto mask = reader.metadataValues.getValue ("ChannelMask", {});
        if (mask.isNotEmpty())
            positions = maskPositions ((std::uint32_t) mask.getLargeIntValue());
    }
    else if (format == "FLAC file")
    {
        if (channels == 6)
            positions = { frontLeft, frontRight, centre, lfe, backLeft, backRight };
        else if (channels == 8)
            positions = { frontLeft, frontRight, centre, lfe, backLeft, backRight, sideLeft, sideRight };
    }
    else if (format == "Ogg-Vorbis file")
    {
        if (channels == 6)
            positions = { frontLeft, centre, frontRight, backLeft, backRight, lfe };
        else if (channels == 8)
            positions = { frontLeft, centre, frontRight, sideLeft, sideRight, backLeft, backRight, lfe };
    }

    // A list that does not name one place per channel is dropped whole, for example a six-bit mask
    // on an eight-channel file, and so is one holding -1. The caller then takes the plain fold.
    if ((int) positions.size() != channels || std::count (positions.begin(), positions.end(), -1) > 0)
        return {};
    return positions;
}

StereoFold stereoFoldFor (juce::AudioFormatReader& reader)
{
    const int channels = std::max (1, (int) reader.numChannels);
    if (channels < 3)
        return plainStereoFold (channels);
    const auto positions = declaredSpeakerPositions (reader);
    return positions.empty() ? plainStereoFold (channels) : stereoFoldForPositions (positions);
}

void foldToStereo (const juce::AudioBuffer<float>& source, int frames, juce::AudioBuffer<float>& stereo, int destFrame,
                   const StereoFold& fold)
{
    // The smaller count keeps the loop inside both the source and the gain table.
    const int channels = std::min (source.getNumChannels(), (int) fold.left.size());
    if (channels < 1 || frames < 1)
        return;
    for (int i = 0; i < channels; ++i)
    {
        if (const float g = fold.left[(size_t) i]; g != 0.0f)
            stereo.addFrom (0, destFrame, source, i, 0, frames, g);
        if (const float g = fold.right[(size_t) i]; g != 0.0f)
            stereo.addFrom (1, destFrame, source, i, 0, frames, g);
    }
}

} // namespace tarvelo
