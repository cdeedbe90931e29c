/*
 * Sets the exact-length decoder and registers JUCE's basic formats plus Media Foundation.
 */
#include "audio/AudioFormatSet.h"

#include "audio/ExactAudioLength.h"
#include "audio/MediaFoundationAudioFormat.h"

namespace tarvelo
{

void registerAudioFormatSet (juce::AudioFormatManager& manager)
{
    setExactLengthDecoder (&measureLengthWithMediaFoundation);
    manager.registerBasicFormats();
    // The manager takes ownership; false means not the default format.
    manager.registerFormat (new MediaFoundationAudioFormat(), false);
}

} // namespace tarvelo
