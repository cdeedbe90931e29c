/*
 * Points the exact-length measurement at Media Foundation, then registers the formats.
 */
#include "audio/decode/AudioFormatSet.h"

#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/MediaFoundationAudioFormat.h"

namespace tarvelo
{

void registerAudioFormatSet (juce::AudioFormatManager& manager)
{
    setExactLengthDecoder (&measureLengthWithMediaFoundation);
    manager.registerBasicFormats();
    // The manager takes ownership of the new format.
    manager.registerFormat (new MediaFoundationAudioFormat(), false);
}

} // namespace tarvelo
