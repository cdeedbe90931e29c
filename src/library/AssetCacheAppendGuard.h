#pragma once

#include "library/MediaLibrary.h"

namespace tarvelo
{

// Removes the last asset of the library's list when it ends, unless
// dismissed: a commit that appends its new asset before committing takes
// one and dismisses it once the commit succeeded.
class AssetCacheAppendGuard final
{
public:
    explicit AssetCacheAppendGuard (MediaLibrary& lib) : library (lib) {}
    ~AssetCacheAppendGuard()
    {
        if (! dismissed)
            library.removeLastCachedAsset();
    }
    void dismiss() noexcept { dismissed = true; }

private:
    MediaLibrary& library;
    bool dismissed = false;

    JUCE_DECLARE_NON_COPYABLE (AssetCacheAppendGuard)
};

} // namespace tarvelo
