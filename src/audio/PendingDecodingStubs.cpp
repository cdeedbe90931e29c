/*
 * Takes the length straight from the reader and records only the source channel count.
 */
#include "audio/PendingDecodingStubs.h"

#include "audio/SampleBuffer.h"

namespace tarvelo
{
std::int64_t exactLengthInSamples (const juce::File&, juce::AudioFormatReader& reader)
{
    return reader.lengthInSamples;
}

void SampleBuffer::analyseLevels (int sourceChannelCount)
{
    sourceChannels = sourceChannelCount;
}
}
