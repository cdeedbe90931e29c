#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

namespace tarvelo
{

// The media library's files by source-path key, taken on the message thread
// before a package job starts and read by the job on the worker: copies
// share one read-only map. A snapshot: files registered later are not in it.
class PackageLibraryIndex final
{
public:
    using KeyFunction = std::function<juce::String (const juce::String& path)>;

    PackageLibraryIndex() = default;
    // `sourcePathKey` is the library's own key (MediaLibrary::makeSourcePathKey).
    PackageLibraryIndex (std::map<juce::String, juce::File> filesByKey, KeyFunction sourcePathKey);

    // The library's existing file for this original path, or empty text.
    juce::String findMappedSourcePath (const juce::String& originalPath) const;

private:
    std::shared_ptr<const std::map<juce::String, juce::File>> files;
    KeyFunction keyOf;
};

} // namespace tarvelo
