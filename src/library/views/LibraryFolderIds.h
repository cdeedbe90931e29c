#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The folder id of the "All Media" row of the library folder list. An empty
// id and this one both mean that no library folder is meant.
inline constexpr const char* allFilesId = "::all-files::";

inline bool isNoLibraryFolder (const juce::String& folderId)
{
    return folderId.isEmpty() || folderId == allFilesId;
}

} // namespace tarvelo
