#include "app/library/MediaLibraryFlows.h"

namespace tarvelo
{

bool MediaLibraryFlows::openAtStartup (const juce::String& uploadsPathSetting,
                                       const std::function<void (const juce::String&)>& notice)
{
    if (juce::File::isAbsolutePath (uploadsPathSetting))
        library.setUploadsDirectoryOverride (juce::File (uploadsPathSetting));
    else if (uploadsPathSetting.isNotEmpty())
        juce::Logger::writeToLog ("MediaLibrary: ignoring a mediaUploadsPath that is not a full path: " + uploadsPathSetting);

    // A pending backup restore has already replaced "media.db": the main
    // component's start-up applies it before the library opens here.

    if (library.openDefault())
        return true;
    juce::Logger::writeToLog ("MediaLibrary open failed: " + library.getLastError());
    if (notice)
        notice (openFailureNotice (library.getOpenFailure()));
    return false;
}

juce::String MediaLibraryFlows::openFailureNotice (const MediaLibrary::OpenFailure& failure)
{
    // The reason first: a long path is what the status bar cuts short.
    return "The Media Library could not be read (" + failure.reason + "): \"" + failure.file.getFullPathName()
           + "\" was left as it is; the program goes on without the library.";
}

double MediaLibraryFlows::assetDurationSeconds (const juce::String& assetId) const
{
    if (assetId.isEmpty())
        return -1.0;
    if (const auto asset = library.findAssetById (assetId); asset.has_value() && asset->durationMs > 0)
        return asset->durationMs / 1000.0;
    return -1.0;
}

HotCueLookup MediaLibraryFlows::findHotCue (const juce::String& assetId, const juce::String& cueUid) const
{
    HotCueLookup cue;
    if (assetId.isEmpty() || cueUid.isEmpty())
        return cue;
    bool readFailed = false;
    // From memory: a press never waits for the library's connection.
    const auto markers = library.getCueMarkersInMemory (assetId, &readFailed);
    cue.readFailed = readFailed;
    for (const auto& marker : markers)
    {
        if (marker.markerType == MediaCueMarkerRow::hotCueType && marker.uid == cueUid)
        {
            cue.found = true;
            cue.positionSeconds = marker.positionSeconds;
            break;
        }
    }
    return cue;
}

void MediaLibraryFlows::detachFromController()
{
    library.setMediaChangedCallback ({});
}

} // namespace tarvelo
