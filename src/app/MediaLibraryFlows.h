#pragma once

#include "library/MediaLibrary.h"

namespace tarvelo
{

// The main controller's flows for the media library: its start-up open (the
// operator's uploads folder, then "media.db" with its upgrade, loudness
// repair and asset list) and the shutdown step after which the library calls
// nothing of the controller's. The main component owns one beside its
// MediaLibrary member. Message thread only.
class MediaLibraryFlows final
{
public:
    explicit MediaLibraryFlows (MediaLibrary& library) : library (library) {}

    // Start-up: a "mediaUploadsPath" that is a full path becomes the uploads
    // override (any other non-empty text is logged and left out), then the
    // library opens on the application-data folder. A failed open is logged
    // and the program goes on without a library. True when it opened.
    bool openAtStartup (const juce::String& uploadsPathSetting);

    // The first shutdown step: the library's callback is cleared.
    void detachFromController();

private:
    MediaLibrary& library;
};

} // namespace tarvelo
