/*
 * Checks, applies, stores and reports a change of one of the folder settings. The three text
 * setters first pass acceptFolderText, so a refused text reaches neither the settings nor the
 * sample cache. The media cache and backup folders are written straight to the settings store,
 * while the other two go through AppSettingsFlows.
 */
#include "app/library/LibraryFolderFlows.h"

#include "app/settings/AppSettingsFlows.h"
#include "audio/cache/SampleCache.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{

LibraryFolderFlows::LibraryFolderFlows (Services servicesToUse, std::function<void (const juce::String&)> status)
    : services (std::move (servicesToUse)), showStatus (std::move (status))
{
}

void LibraryFolderFlows::show (const juce::String& text)
{
    if (showStatus)
        showStatus (text);
}

bool LibraryFolderFlows::acceptFolderText (const juce::String& text, const juce::String& what)
{
    // Empty text passes because it asks for the default folder. A relative text such as
    // "media/cache" is refused here, before a juce::File, which expects an absolute path, is made
    // from it.
    if (text.isEmpty() || juce::File::isAbsolutePath (text))
        return true;
    show (what + " must be a full path: " + text);
    return false;
}

void LibraryFolderFlows::setMediaCacheFolder (const juce::String& text)
{
    if (! acceptFolderText (text, "Media cache folder"))
        return;
    // The cache gets the resolved folder, but the setting keeps the text as given: a reset is
    // stored as empty text and not as today's default path.
    const auto folder = text.isNotEmpty() ? juce::File (text) : defaultMediaCacheFolder (services.appDataRoot);
    services.sampleCache.setCacheDirectory (folder);
    services.settings.setString (settings_key::mediaCachePath, text);
    show (text.isNotEmpty() ? "Media cache folder set to " + folder.getFullPathName()
                            : juce::String ("Media cache folder reset to default"));
}

void LibraryFolderFlows::setMediaUploadsPath (const juce::String& text)
{
    if (! acceptFolderText (text, "Uploads folder"))
        return;
    services.appSettings.setMediaUploadsPathText (text);
    show (text.isNotEmpty() ? "Uploads folder set to " + text + " (applies on next launch)"
                            : juce::String ("Uploads folder reset to default (applies on next launch)"));
}

void LibraryFolderFlows::setDefaultSetsFolder (const juce::String& text)
{
    if (! acceptFolderText (text, "Default Sets folder"))
        return;
    services.appSettings.setDefaultSetsFolderText (text);
    services.appSettings.ensureDefaultSetsFolder();
    // The escaped bytes are UTF-8 outside ASCII, which the plain char constructor of juce::String
    // does not take, hence fromUTF8.
    show (text.isNotEmpty() ? juce::String::fromUTF8 ("Default Sets folder \xe2\x86\x92 ") + text
                            : juce::String ("Default Sets folder reset to default"));
}

juce::File LibraryFolderFlows::getDefaultBackupFolder() const
{
    return services.appDataRoot.getChildFile ("backups");
}

juce::File LibraryFolderFlows::getBackupFolder() const
{
    return readBackupFolder (services.settings, services.appDataRoot);
}

bool LibraryFolderFlows::setBackupFolder (const juce::File& folder)
{
    // Choosing the default folder by hand counts as a reset, so its path is not written into the
    // setting.
    if (folder == juce::File() || folder == getDefaultBackupFolder())
    {
        const bool written = services.settings.setString (settings_key::backupFolder, {});
        show (written ? "Backup location reset to default." : "Could not save backup location setting.");
        return written;
    }
    // createDirectory also succeeds for a folder that already exists. A failure leaves the
    // previous setting in place.
    if (! folder.createDirectory() || ! folder.isDirectory())
    {
        show ("Could not use backup location: " + folder.getFullPathName());
        return false;
    }
    // If this write fails, the result is false, but a folder created above stays on disk.
    const bool written = services.settings.setString (settings_key::backupFolder, folder.getFullPathName());
    show (written ? "Backup location set: " + folder.getFullPathName()
                  : juce::String ("Could not save backup location setting."));
    return written;
}

} // namespace tarvelo
