#include "platform/PathText.h"

namespace tarvelo::platform
{

juce::String withForwardSlashes (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/');
}

juce::String lastPathPart (const juce::String& path)
{
    return withForwardSlashes (path).fromLastOccurrenceOf ("/", false, false);
}

} // namespace tarvelo::platform
