#include "packages/PackageOperationLock.h"

#include <cstdint>

namespace tarvelo
{

juce::String packageOperationLockName (const juce::String& operationId) { return "Tarvelo-PackageOp-" + operationId; }

juce::String setImportOperationLockName (const juce::String& operationId) { return "Tarvelo-SetImportOp-" + operationId; }

juce::String setImportDestinationLockName (const juce::File& destination)
{
    const auto path = destination.getFullPathName();
    if (path.isEmpty())
        return {};
    // Lower-cased by ASCII alone: the framework's lower-casing follows the
    // process's locale, and two instances must derive the same name.
    std::uint64_t hash = 0;
    for (auto c = path.getCharPointer(); ! c.isEmpty();)
    {
        auto character = c.getAndAdvance();
        if (character == '\\')
            character = '/';
        else if (character >= 'A' && character <= 'Z')
            character += 'a' - 'A';
        hash = 101 * hash + (std::uint64_t) character;
    }
    return "Tarvelo-SetDest-" + juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

PackageOperationLock::PackageOperationLock (const juce::String& lockName, const juce::File& folder)
    : lock (folder == juce::File() ? std::make_unique<platform::NamedLock> (lockName)
                                   : std::make_unique<platform::NamedLock> (lockName, folder))
{
}

PackageOperationLock::~PackageOperationLock() { release(); }

bool PackageOperationLock::tryEnter()
{
    if (lock->isHeld())
        return true;
    return lock->tryEnter();
}

void PackageOperationLock::release()
{
    if (! lock->isHeld())
        return;
    // Removed while held: nobody can hold this file now, and whoever opened
    // it meanwhile finds it gone after locking and opens a fresh one.
    lock->getLockFile().deleteFile();
    while (lock->isHeld())
        lock->exit();
}

bool PackageOperationLock::isHeld() const { return lock->isHeld(); }

const juce::String& PackageOperationLock::getName() const { return lock->getName(); }

juce::File PackageOperationLock::getLockFile() const { return lock->getLockFile(); }

juce::String PackageOperationLock::getLastError() const { return lock->getLastError(); }

} // namespace tarvelo
