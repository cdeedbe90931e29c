#pragma once

#include "app/pads/CuePlayback.h"
#include "library/MediaLibrary.h"

#include <functional>

namespace tarvelo
{

// The main controller's flows for the media library: its start-up open (the
// operator's uploads folder, then "media.db" with its upgrade, loudness
// repair and asset list), what a cue pad bound to a library asset takes from
// it (the asset's length and the pad's activated hot cue), and the shutdown
// step after which the library calls nothing of the controller's. The main
// component owns one beside its MediaLibrary member. Message thread only.
class MediaLibraryFlows final
{
public:
    explicit MediaLibraryFlows (MediaLibrary& library) : library (library) {}

    // Start-up: a "mediaUploadsPath" that is a full path becomes the uploads
    // override (any other non-empty text is logged and left out), then the
    // library opens on the application-data folder. A failed open is logged,
    // the operator is told once through `notice` (the file and the reason;
    // nothing in the file is changed) and the program goes on without a
    // library. True when it opened.
    bool openAtStartup (const juce::String& uploadsPathSetting,
                        const std::function<void (const juce::String&)>& notice = {});

    // The operator's notice of a failed open: the file, the reason, and that
    // the file was left as it is.
    static juce::String openFailureNotice (const MediaLibrary::OpenFailure& failure);

    // The length of the asset in the library's list, in seconds; -1 for an
    // empty or unknown id or a length that is not above 0.
    double assetDurationSeconds (const juce::String& assetId) const;

    // The first hot cue of the asset whose identity is `cueUid`, from the
    // markers the library holds in memory (no database read). Markers that
    // could not be read (a library that is not open included) say so and
    // find nothing.
    HotCueLookup findHotCue (const juce::String& assetId, const juce::String& cueUid) const;

    // The first shutdown step: the library's callback is cleared.
    void detachFromController();

private:
    MediaLibrary& library;
};

} // namespace tarvelo
