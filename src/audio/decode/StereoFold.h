#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarvelo
{

// How each channel of a source reaches the stereo pair of a decoded buffer:
// one gain to the left and one to the right per source channel.
//
// Sources whose file says they are 5.1 or 7.1 take the standard downmix:
// front left and right straight through, centre at -3 dB to both sides,
// each surround at -3 dB to its own side, LFE dropped. Every other source
// takes the plain fold: mono to both sides; channels 0 and 1 to left and
// right; every further even channel at half gain to the left and odd one
// to the right.
struct StereoFold
{
    std::vector<float> left;
    std::vector<float> right;
    bool standardDownmix = false;
};

// Speaker places as WAVE channel-mask bit indices (0 front left, 1 front
// right, 2 centre, 3 LFE, 4 back left, 5 back right, 9 side left, 10 side
// right), one per channel in channel order.
namespace speaker
{
constexpr int frontLeft = 0, frontRight = 1, centre = 2, lfe = 3, backLeft = 4, backRight = 5, sideLeft = 9,
              sideRight = 10;
}

StereoFold plainStereoFold (int channels);
// The standard downmix when `positions` is a 5.1 (back or side surrounds)
// or 7.1 layout, else the plain fold of positions.size() channels.
StereoFold stereoFoldForPositions (const std::vector<int>& positions);

// Where the reader's channels play, when the file says it: a WAVE file's
// channel mask, the channel orders the FLAC and Vorbis formats define for
// 6 and 8 channels, or the layout our FFmpeg layer reports. Empty when the
// file does not say (plain PCM WAV, AIFF, …).
std::vector<int> declaredSpeakerPositions (juce::AudioFormatReader& reader);

// The fold for a reader's source: the standard downmix for a declared 5.1
// or 7.1 layout, the plain fold otherwise.
StereoFold stereoFoldFor (juce::AudioFormatReader& reader);

// Adds `frames` frames of `source` into the two channels of `stereo` at
// destFrame through `fold` (which has one gain pair per source channel).
void foldToStereo (const juce::AudioBuffer<float>& source, int frames, juce::AudioBuffer<float>& stereo, int destFrame,
                   const StereoFold& fold);

} // namespace tarvelo
