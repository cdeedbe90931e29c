#pragma once

#include "library/MediaLibrary.h"

namespace tarvelo
{

// Cuts the pending exact-length list back to its length at construction
// when it ends, unless dismissed. A committing operation takes one before
// its transaction and dismisses it after the commit.
class PendingExactLengthRollback final
{
public:
    explicit PendingExactLengthRollback (MediaLibrary& lib) : library (lib), savedSize (lib.pendingExactLengthCount()) {}
    ~PendingExactLengthRollback()
    {
        if (! dismissed)
            library.truncatePendingExactLengths (savedSize);
    }
    void dismiss() noexcept { dismissed = true; }

private:
    MediaLibrary& library;
    std::size_t savedSize = 0;
    bool dismissed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingExactLengthRollback)
};

} // namespace tarvelo
