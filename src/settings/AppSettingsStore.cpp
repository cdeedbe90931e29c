#include "settings/AppSettingsStore.h"

#include <chrono>
#include <exception>

namespace tarvelo
{
namespace
{
const juce::String batchKeyText { "(batch)" };

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// "AppSettingsStore: <what> for key '<key>' — change not saved."
void logUnsavedWrite (const juce::String& what, const juce::String& keyText)
{
    juce::Logger::writeToLog ("AppSettingsStore: " + what + " for key '" + keyText + "'"
                              + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 change not saved.")));
}

// Puts the whole property set back as it was, without marking anything as
// changed, and leaves the needs-saving flag as given.
void restoreSnapshot (juce::PropertiesFile& file, const juce::StringPairArray& snapshot, bool pending)
{
    const juce::ScopedLock sl (file.getLock());
    file.getAllProperties() = snapshot;
    file.setNeedsToBeSaved (pending);
}
} // namespace

juce::PropertiesFile::Options AppSettingsStore::makeStorageOptions (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tarvelo";
    options.filenameSuffix = ".settings";
    // An absolute folder name is taken as it is on Linux.
    options.folderName = folder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

AppSettingsStore::AppSettingsStore (juce::ApplicationProperties& props)
    : properties (props)
{
}

AppSettingsStore::~AppSettingsStore() = default;

juce::PropertiesFile* AppSettingsStore::getUserSettings() const
{
    auto* file = properties.getUserSettings();
    // JUCE makes the all-users file the read fallback of the user file. With
    // the absolute folder of makeStorageOptions() that is the same file, read
    // once at opening: as a fallback it would bring back keys that a write
    // has removed since. Nothing provides all-users settings on Linux.
    if (file != nullptr)
        file->setFallbackPropertySet (nullptr);
    return file;
}

juce::String AppSettingsStore::getString (const juce::String& key, const juce::String& defaultValue) const
{
    const auto* file = getUserSettings();
    return file != nullptr ? file->getValue (key, defaultValue) : defaultValue;
}

bool AppSettingsStore::getBool (const juce::String& key, bool defaultValue) const
{
    const auto* file = getUserSettings();
    return file != nullptr ? file->getBoolValue (key, defaultValue) : defaultValue;
}

int AppSettingsStore::getInt (const juce::String& key, int defaultValue) const
{
    const auto* file = getUserSettings();
    return file != nullptr ? file->getIntValue (key, defaultValue) : defaultValue;
}

bool AppSettingsStore::setString (const juce::String& key, const juce::String& value)
{
    return writeStringLocked (key, value);
}

bool AppSettingsStore::setBool (const juce::String& key, bool value)
{
    return writeBoolLocked (key, value);
}

bool AppSettingsStore::setInt (const juce::String& key, int value)
{
    return writeIntLocked (key, value);
}

bool AppSettingsStore::applyBatch (BatchEdit edit)
{
    if (! edit)
        return false;
    return writeBatchLocked (edit);
}

void AppSettingsStore::setWriteTimingObserver (WriteTimingObserver observer)
{
    writeTimingObserver = std::move (observer);
}

bool AppSettingsStore::writeStringLocked (const juce::String& key, const juce::String& value)
{
    return writeLocked (key, [&] (juce::PropertiesFile& file) { file.setValue (key, value); });
}

bool AppSettingsStore::writeBoolLocked (const juce::String& key, bool value)
{
    return writeStringLocked (key, value ? "1" : "0");
}

bool AppSettingsStore::writeIntLocked (const juce::String& key, int value)
{
    return writeStringLocked (key, juce::String (value));
}

bool AppSettingsStore::writeBatchLocked (const BatchEdit& edit)
{
    return writeLocked (batchKeyText, edit);
}

bool AppSettingsStore::writeLocked (const juce::String& keyText, const BatchEdit& apply)
{
    auto* file = getUserSettings();
    if (file == nullptr)
        return false;

    const auto start = nowMs();
    std::unique_lock inProcess (writeMutex, std::defer_lock);
    // try_lock_until on the system clock waits in pthread_mutex_timedlock;
    // try_lock_for would wait in pthread_mutex_clocklock, which the thread
    // sanitizer does not see, so every later unlock looked unbalanced to it.
    bool locked = inProcess.try_lock_until (std::chrono::system_clock::now()
                                            + std::chrono::milliseconds (writeLockTimeoutMs));
    if (locked)
    {
        if (writeLock == nullptr)
            writeLock = std::make_unique<platform::NamedLock> (lockName, file->getFile().getParentDirectory());
        const auto left = writeLockTimeoutMs - (int) (nowMs() - start);
        locked = writeLock->enter (juce::jmax (0, left));
    }
    const auto lockWaitMs = nowMs() - start;

    if (! locked)
    {
        logUnsavedWrite ("settings write lock timed out", keyText);
        if (inProcess.owns_lock())
            inProcess.unlock();
        reportWriteTiming (keyText, lockWaitMs, nowMs() - start, false);
        return false;
    }

    // A write made from inside a batch's callback must not reload: the file
    // cannot have changed while this process holds the lock, and a reload
    // would overwrite the batch's unsaved changes with the file's values.
    const bool nested = writeDepth > 0;
    ++writeDepth;
    if (! nested)
        file->reload();

    juce::StringPairArray snapshot;
    bool pendingBefore = false;
    {
        const juce::ScopedLock sl (file->getLock());
        snapshot = file->getAllProperties();
        pendingBefore = file->needsToBeSaved();
    }

    bool saved = false;
    try
    {
        apply (*file);
        // A write inside a batch joins it: the batch saves it with its own
        // changes, or, when the batch fails, it goes with them, so the file
        // never holds half a batch.
        saved = nested || file->saveIfNeeded();
        if (! saved)
            logUnsavedWrite ("settings save failed (" + file->getFile().getFullPathName() + ")", keyText);
    }
    catch (const std::exception& e)
    {
        logUnsavedWrite ("settings edit failed (" + juce::String (e.what()) + ")", keyText);
    }
    catch (...)
    {
        logUnsavedWrite ("settings edit failed", keyText);
    }

    if (! saved)
    {
        // Nothing may stay flagged for a later save outside the lock; inside
        // a batch, the batch's own pending changes stay flagged for its save.
        restoreSnapshot (*file, snapshot, nested && pendingBefore);
    }

    --writeDepth;
    writeLock->exit();
    inProcess.unlock();
    reportWriteTiming (keyText, lockWaitMs, nowMs() - start, saved);
    return saved;
}

void AppSettingsStore::reportWriteTiming (const juce::String& keyText, double lockWaitMs, double totalMs, bool saved)
{
    if (! writeTimingObserver)
        return;
    try
    {
        writeTimingObserver (keyText, lockWaitMs, totalMs, saved);
    }
    catch (...)
    {
    }
}

} // namespace tarvelo
