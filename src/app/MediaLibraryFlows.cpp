#include "app/MediaLibraryFlows.h"

namespace tarvelo
{

bool MediaLibraryFlows::openAtStartup (const juce::String& uploadsPathSetting)
{
    if (juce::File::isAbsolutePath (uploadsPathSetting))
        library.setUploadsDirectoryOverride (juce::File (uploadsPathSetting));
    else if (uploadsPathSetting.isNotEmpty())
        juce::Logger::writeToLog ("MediaLibrary: ignoring a mediaUploadsPath that is not a full path: " + uploadsPathSetting);

    // [+ the pending backup restore, which replaces "media.db" while the
    //    library is still closed]

    if (library.openDefault())
        return true;
    juce::Logger::writeToLog ("MediaLibrary open failed: " + library.getLastError());
    return false;
}

void MediaLibraryFlows::detachFromController()
{
    library.setMediaChangedCallback ({});
}

} // namespace tarvelo
