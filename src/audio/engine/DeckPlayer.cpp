#include "audio/engine/DeckPlayer.h"

#include <algorithm>

namespace tarvelo
{

void DeckPlayer::prepareToPlay (double sampleRate, int blockSize) noexcept
{
    rate = sampleRate;
    block = std::max (0, blockSize);
}

void DeckPlayer::render (juce::AudioBuffer<float>&, ChannelPair, int) noexcept
{
    // Nothing is loaded on a deck yet: it contributes silence.
}

} // namespace tarvelo
