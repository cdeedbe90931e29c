#pragma once

#include "platform/AppDataPaths.h"
#include "platform/NamedLock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <mutex>

namespace tarvelo
{

// The one owner of the per-user application settings: dotted keys with text
// values in the XML properties file "Tarvelo.settings" of the
// application-data root, shared by every running instance of this user.
//
// Reads are plain in-memory look-ups with the caller's default; they never
// lock and never reload, so an instance keeps the values it started with
// until its own next write. Every write takes the inter-process lock
// "Tarvelo-AppSettings" (at most 1000 ms), reloads the file so that what
// other instances saved meanwhile is kept, applies the change, saves at once
// and, when the save fails, puts the in-memory values back as they were
// after the reload. Writes return true only when the value is in memory and
// on disk. A write made from inside a batch's callback joins that batch's
// hold of the lock.
//
// The main component owns the juce::ApplicationProperties (given
// makeStorageOptions()) and this store, and uses both from the message
// thread; writes from other threads of the process are serialised too.
class AppSettingsStore
{
public:
    static constexpr const char* lockName = "Tarvelo-AppSettings";
    static constexpr int writeLockTimeoutMs = 1000;

    // Called after every write that reached the lock: the key (or
    // "(batch)"), the lock wait and the whole write time in milliseconds,
    // and whether the change was saved.
    using WriteTimingObserver = std::function<void (const juce::String& key, double lockWaitMs,
                                                    double totalMs, bool saved)>;
    // Edits the settings with the property set's plain set and remove calls.
    using BatchEdit = std::function<void (juce::PropertiesFile&)>;

    // The storage options of the settings file: application "Tarvelo",
    // suffix ".settings", XML, per user, case-sensitive keys, in `folder`
    // (the application-data root, not JUCE's Linux default of a dot-folder in
    // the home directory). The framework never saves on its own timer and
    // takes no process lock of its own: only the store's locked writes save.
    // With an absolute folder JUCE's "all users" file is this same file, so
    // never call ApplicationProperties::getCommonSettings on these options
    // (its writability probe would save a stale copy over the user's file).
    static juce::PropertiesFile::Options makeStorageOptions (const juce::File& folder = platform::appDataRoot());

    // `properties` has been given its storage options and outlives the store.
    // The settings file is opened on first use, not here.
    explicit AppSettingsStore (juce::ApplicationProperties& properties);
    virtual ~AppSettingsStore();

    AppSettingsStore (const AppSettingsStore&) = delete;
    AppSettingsStore& operator= (const AppSettingsStore&) = delete;

    // The stored text, else the default.
    juce::String getString (const juce::String& key, const juce::String& defaultValue) const;
    // The stored text's integer value is not zero ("1", "2": true; "0",
    // "true", "abc": false), else the default.
    bool getBool (const juce::String& key, bool defaultValue) const;
    // The stored text's leading integer (0 when it has none), else the default.
    int getInt (const juce::String& key, int defaultValue) const;

    bool setString (const juce::String& key, const juce::String& value);
    bool setBool (const juce::String& key, bool value);  // stored as "1" / "0"
    bool setInt (const juce::String& key, int value);    // stored in decimal
    // Several keys changed and saved as one write. An empty edit returns
    // false at once without locking; an edit that throws changes nothing.
    virtual bool applyBatch (BatchEdit edit);

    // The user settings file, opened on first use; nullptr when the storage
    // options carry no application name. For the few writers that bypass the
    // store (they save with saveIfNeeded) and for copying every value.
    juce::PropertiesFile* getUserSettings() const;

    void setWriteTimingObserver (WriteTimingObserver observer);

private:
    bool writeStringLocked (const juce::String& key, const juce::String& value);
    bool writeBoolLocked (const juce::String& key, bool value);
    bool writeIntLocked (const juce::String& key, int value);
    bool writeBatchLocked (const BatchEdit& edit);
    bool writeLocked (const juce::String& keyText, const BatchEdit& apply);
    void reportWriteTiming (const juce::String& keyText, double lockWaitMs, double totalMs, bool saved);

    juce::ApplicationProperties& properties;
    WriteTimingObserver writeTimingObserver;
    // Made on the first write, beside the settings file; guarded by writeMutex.
    std::unique_ptr<platform::NamedLock> writeLock;
    // Serialises writes of this store between threads of this process (the
    // named lock does not) and lets a write from inside a batch re-enter.
    std::recursive_timed_mutex writeMutex;
    int writeDepth = 0; // guarded by writeMutex
};

} // namespace tarvelo
