#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// Tells whether the entries of one folder may have changed since it was last
// asked, so a caller that looks into the folder on a timer lists it only when
// something arrived. On Linux the kernel's inotify reports every entry made,
// moved in or out, written or removed (by any process on this machine); where
// a watch cannot be had (no folder yet, the system's watch limit reached) or
// the kernel's queue of reports overflowed, the answer is "may have changed",
// so the caller lists the folder as it would without a watch. One thread at
// a time.
class FolderChangeWatch final
{
public:
    FolderChangeWatch() = default;
    ~FolderChangeWatch();
    FolderChangeWatch (const FolderChangeWatch&) = delete;
    FolderChangeWatch& operator= (const FolderChangeWatch&) = delete;

    // Watches this folder from now on (the one watched before is let go).
    // The first `mayHaveChanged` after it answers true.
    void watch (const juce::File& folder);

    // True when something may have changed since the last call; never
    // blocks. A folder removed and made again is watched again.
    bool mayHaveChanged();

    // Whether the kernel watches the folder now (false: every call above
    // answers true).
    bool isWatching() const noexcept { return watchId >= 0; }

private:
    void close();
    bool addWatch();

    juce::File folder;
    int fd = -1, watchId = -1;
    bool pending = true;
};

} // namespace tarvelo::platform
