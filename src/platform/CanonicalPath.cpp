/*
 * Resolves the path with an error code, so a missing file gives empty text instead of an
 * exception.
 */
#include "platform/CanonicalPath.h"

#include <filesystem>

namespace tarvelo::platform
{

juce::String canonicalPathOf (const juce::File& file)
{
    std::error_code error;
    const auto path = std::filesystem::canonical (file.getFullPathName().toStdString(), error);
    return error ? juce::String() : juce::String (path.string());
}

} // namespace tarvelo::platform
