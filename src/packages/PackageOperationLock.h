#pragma once

#include "platform/NamedLock.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tarvelo
{

// "Tarvelo-PackageOp-" + the operation id: held by every package operation
// until it ends, so that a start-up sweep of another instance leaves its
// records and files alone.
juce::String packageOperationLockName (const juce::String& operationId);
// "Tarvelo-SetImportOp-" + the operation id: held by a running Set import.
juce::String setImportOperationLockName (const juce::String& operationId);
// "Tarvelo-SetDest-" + 16 lower-case hex digits of the destination's path
// ('\' as '/', ASCII letters lower-cased) hashed h = 101 * h + code point over 64 bits;
// empty for an empty path. Held while a publication or a recovery decision
// touches that destination.
juce::String setImportDestinationLockName (const juce::File& destination);

// One inter-process lock of a package operation, entered without waiting:
// entering fails at once while any other process holds it, and a holder
// that ends (even killed) loses it. Releasing removes the lock file while it
// is still held, so a lock file exists only while someone holds or is taking
// the lock and the per-operation names never pile up in the lock folder; a
// process waiting on the removed file notices and takes a fresh one.
//
// Owned by the operation (shared between its worker job and its message
// thread completion); any thread, one at a time.
class PackageOperationLock final
{
public:
    // The lock file lives in `folder` (the application-data root by default).
    explicit PackageOperationLock (const juce::String& lockName, const juce::File& folder = {});
    // Releases a hold that is still there.
    ~PackageOperationLock();
    PackageOperationLock (const PackageOperationLock&) = delete;
    PackageOperationLock& operator= (const PackageOperationLock&) = delete;

    // Takes the lock without waiting; true when this object holds it (also
    // when it already did).
    bool tryEnter();
    // Removes the lock file, then gives the lock back; nothing without a hold.
    void release();

    bool isHeld() const;
    const juce::String& getName() const;
    juce::File getLockFile() const;
    juce::String getLastError() const;

private:
    std::unique_ptr<platform::NamedLock> lock;
};

} // namespace tarvelo
