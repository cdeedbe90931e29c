#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

class AppSettingsFlows;
class AppSettingsStore;
class SampleCache;

// The folder settings of the Library and Backup pages: the media cache
// folder (in use at once), the uploads folder (from the next start), the
// default Sets folder and the backup folder. Each keeps its setting and
// says what it did in the status bar (the backup folder's notices too).
// A folder given as text must be a full path: anything else is refused with
// a message and changes nothing. Owned by the main component; message
// thread.
class LibraryFolderFlows final
{
public:
    struct Services
    {
        AppSettingsStore& settings;
        AppSettingsFlows& appSettings;
        SampleCache& sampleCache;
        juce::File appDataRoot;
    };

    LibraryFolderFlows (Services services, std::function<void (const juce::String&)> showStatus);

    // Empty text: the application-data folder's "cache".
    void setMediaCacheFolder (const juce::String& text);
    void setMediaUploadsPath (const juce::String& text);
    void setDefaultSetsFolder (const juce::String& text);

    juce::File getDefaultBackupFolder() const;
    juce::File getBackupFolder() const;
    // The default folder (or none) stores the empty text; another folder is
    // created first. True when the setting was written.
    bool setBackupFolder (const juce::File& folder);

private:
    // False, with the refusal shown, for a text that is not empty and not a
    // full path.
    bool acceptFolderText (const juce::String& text, const juce::String& what);
    void show (const juce::String& text);

    Services services;
    std::function<void (const juce::String&)> showStatus;
};

} // namespace tarvelo
