/*
 * Appends fixed folder or file names to a root, either the one platform::appDataRoot() returns or
 * one the caller passes in. getChildFile only composes a path, so a returned file or folder may
 * not exist yet.
 */
#include "app/shell/AppPaths.h"

#include "platform/AppDataPaths.h"

namespace tarvelo::app
{

juce::File appDataRoot()
{
    return platform::appDataRoot();
}

juce::File defaultMediaUploadsFolder()
{
    return appDataRoot().getChildFile ("uploads").getChildFile ("media");
}

juce::File builtInSetsFolder()
{
    return appDataRoot().getChildFile ("sets");
}

juce::File pathLinksFolder()
{
    return appDataRoot().getChildFile ("instances").getChildFile ("path-links");
}

juce::File packageMediaFolder (const juce::File& root)
{
    return root.getChildFile ("imported-media");
}

juce::File pendingRestoreRecordFile (const juce::File& root)
{
    return root.getChildFile ("backup-restore-pending.json");
}

juce::File stagingRoot (const juce::File& root)
{
    return root.getChildFile ("staging");
}

} // namespace tarvelo::app
