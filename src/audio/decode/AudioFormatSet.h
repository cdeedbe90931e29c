#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarvelo
{

// Fills `manager` with the one format set every owner of a reader uses:
// JUCE's basic formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3, in JUCE's order)
// followed by MediaFoundationAudioFormat, which is not made the default.
// Installs the exact-length decoder first (harmless when already installed).
// Each owner builds its own manager.
void registerAudioFormatSet (juce::AudioFormatManager& manager);

} // namespace tarvelo
