#pragma once

#include "audio/engine/BusRouting.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvelo
{

// One of the two decks the audio engine renders beside the cart wall. Owned
// by AudioEngine, constructed with it (empty, two channels, 48000 Hz until the
// first device start prepares it). For now a deck holds no playlist and adds
// nothing to the mix; the engine already drives it at its place in the block.
class DeckPlayer final
{
public:
    DeckPlayer() = default;
    DeckPlayer (const DeckPlayer&) = delete;
    DeckPlayer& operator= (const DeckPlayer&) = delete;

    // Device start (audio device thread, no block running). A negative block
    // size counts as 0.
    void prepareToPlay (double sampleRate, int blockSize) noexcept;

    // Audio thread: adds the deck's output for `frames` frames into the pair
    // of the mix buffer. Never locks, waits or allocates.
    void render (juce::AudioBuffer<float>& mix, ChannelPair pair, int frames) noexcept;

    double getSampleRate() const noexcept { return rate; }
    int getBlockSize() const noexcept { return block; }
    int getNumChannels() const noexcept { return channels; }

private:
    double rate = 48000.0;
    int block = 0;
    int channels = 2;
};

} // namespace tarvelo
