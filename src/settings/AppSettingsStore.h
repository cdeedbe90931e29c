#pragma once

#include "platform/AppDataPaths.h"
#include "platform/NamedLock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
// on disk. A write made from inside a batch's callback cannot know that, so
// it is refused (false, nothing changed, a log line naming the key): the
// callback sets its keys on the properties file it is handed.
//
// A settings file that cannot be read whole (broken part-way, or not a
// settings file at all) is never silently replaced: when it is first opened,
// or when a write's reload finds it so, the store keeps a dated copy beside
// it ("Tarvelo.settings.damaged-YYYYMMDD-HHMMSS"), recovers every value it
// can still read from it, saves those as a well-formed file and queues one
// notice for the operator (see setNoticeHandler). When no copy can be made
// the file is left alone and writes fail until it can.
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

    // A key whose last write was not saved, and why, in the operator's
    // words with the settings file's path and the system's reason ("could
    // not write /home/.../Tarvelo.settings: No space left on device"). A
    // later write of the key that is saved, alone or in a batch, takes it
    // off the list; a batch is listed under "(batch)". `sequence` is writeSequence() as it was
    // after that write.
    struct UnsavedWrite
    {
        juce::String key;
        juce::String reason;
        std::uint64_t sequence = 0;
    };
    std::vector<UnsavedWrite> unsavedWrites() const;
    // One more at every write, saved or not: a caller compares two values to
    // see which writes came after a point.
    std::uint64_t writeSequence() const;

    // Receives, on the thread that used the store, each notice the operator
    // must see (a damaged settings file kept aside). Notices that arose
    // before a handler was set are handed to it at once, in order.
    using NoticeHandler = std::function<void (const juce::String& text)>;
    void setNoticeHandler (NoticeHandler handler);

    // What a damaged file's copy is named after: "<settings file name>" +
    // this + the local time as "%Y%m%d-%H%M%S".
    static constexpr const char* damagedCopyInfix = ".damaged-";

private:
    bool writeStringLocked (const juce::String& key, const juce::String& value);
    bool writeBoolLocked (const juce::String& key, bool value);
    bool writeIntLocked (const juce::String& key, int value);
    bool writeBatchLocked (const BatchEdit& edit);
    bool writeLocked (const juce::String& keyText, const BatchEdit& apply);
    void reportWriteTiming (const juce::String& keyText, double lockWaitMs, double totalMs, bool saved);
    // Takes this process's write mutex and the inter-process lock, waiting
    // at most writeLockTimeoutMs in all from `startMs`.
    bool enterWriteLocks (juce::PropertiesFile& file, std::unique_lock<std::recursive_timed_mutex>& inProcess,
                          double startMs);
    // Looks at the file once, when it is first opened.
    void checkOpenedFile (juce::PropertiesFile& file);
    // With both locks held and the file found unreadable: the dated copy,
    // the recovered values into memory and (once the copy exists) onto disk,
    // the notice. False when the copy could not be made: the file is then
    // left as it is.
    bool keepDamagedFile (juce::PropertiesFile& file);
    void addNotice (const juce::String& text);
    // Records the write's outcome for unsavedWrites.
    void noteWriteOutcome (const juce::String& keyText, bool saved, const juce::String& reason,
                           const std::vector<juce::String>& alsoSaved = {});

    juce::ApplicationProperties& properties;
    WriteTimingObserver writeTimingObserver;
    // Made on the first write, beside the settings file; guarded by writeMutex.
    std::unique_ptr<platform::NamedLock> writeLock;
    // Serialises writes of this store between threads of this process (the
    // named lock does not); recursive so that a write from inside a batch
    // reaches its refusal instead of waiting for itself.
    std::recursive_timed_mutex writeMutex;
    int writeDepth = 0; // guarded by writeMutex
    std::atomic<bool> openedFileChecked { false };

    bool uncopiedNoticeGiven = false; // guarded by writeMutex

    mutable std::mutex outcomeMutex; // guards the two below
    std::vector<UnsavedWrite> unsaved;
    std::uint64_t writesSoFar = 0;

    std::mutex noticeMutex; // guards the two below
    NoticeHandler noticeHandler;
    juce::StringArray pendingNotices;
};

} // namespace tarvelo
