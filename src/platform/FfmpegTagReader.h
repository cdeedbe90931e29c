#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// The track tags of a media file as FFmpeg's demuxers find them: ID3 frames
// of MP3 and AIFF, RIFF INFO of WAV, Vorbis comments of FLAC and Ogg, and
// the iTunes atoms of M4A. Empty texts for tags the file does not carry.
struct MediaTags
{
    juce::String title;
    juce::String artist;
    // The tempo tag as written ("TBPM", else "BPM"); empty when none.
    juce::String bpmText;
};

// Reads the container's tags, then the first audio stream's for those still
// missing. Keys match without regard to case. Reads only the file's header;
// a file FFmpeg cannot open gives empty tags.
MediaTags readMediaTags (const juce::File& file);

// The number at the start of a tempo tag ("128", "127.5 BPM"); 0 when the
// text does not start with a positive finite number.
double parseTempoTag (const juce::String& text);

} // namespace tarvelo::platform
