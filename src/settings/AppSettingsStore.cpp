#include "settings/AppSettingsStore.h"

#include "platform/MonotonicClock.h"

#include "platform/AtomicRename.h"
#include "platform/WholeFileCopy.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <exception>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarvelo
{
namespace
{
const juce::String batchKeyText { "(batch)" };

// The keys an edit set, changed or removed, against the properties before it.
std::vector<juce::String> keysChangedSince (juce::PropertiesFile& file, const juce::StringPairArray& before)
{
    std::vector<juce::String> changed;
    const juce::ScopedLock sl (file.getLock());
    const auto& after = file.getAllProperties();
    for (const auto& key : after.getAllKeys())
        if (! before.containsKey (key) || before.getValue (key, {}) != after.getValue (key, {}))
            changed.push_back (key);
    for (const auto& key : before.getAllKeys())
        if (! after.containsKey (key))
            changed.push_back (key);
    return changed;
}

// "AppSettingsStore: <what> for key '<key>' — change not saved."
void logUnsavedWrite (const juce::String& what, const juce::String& keyText)
{
    juce::Logger::writeToLog ("AppSettingsStore: " + what + " for key '" + keyText + "'"
                              + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 change not saved.")));
}

// Why the settings file could not be saved, as the system names it, learnt
// without writing anything: the folder is missing or not a folder, the
// file system is read-only, the disk is (next to) full, writing is not
// allowed. The framework's save gives no reason of its own.
const juce::String unexplainedSaveFailure { "the file could not be written" };

juce::String saveFailureReason (const juce::File& settingsFile)
{
    const auto folder = settingsFile.getParentDirectory().getFullPathName();
    const auto* path = folder.toRawUTF8();
    struct stat st {};
    if (::stat (path, &st) != 0)
        return juce::String (std::strerror (errno));
    if (! S_ISDIR (st.st_mode))
        return juce::String (std::strerror (ENOTDIR));
    struct statvfs vs {};
    if (::statvfs (path, &vs) == 0)
    {
        if ((vs.f_flag & ST_RDONLY) != 0)
            return juce::String (std::strerror (EROFS));
        // Less than a settings file needs; the temporary copy could not be
        // written whole.
        constexpr unsigned long long nearlyFull = 64 * 1024;
        if ((unsigned long long) vs.f_bavail * vs.f_frsize < nearlyFull)
            return juce::String (std::strerror (ENOSPC));
    }
    if (::access (path, W_OK) != 0)
        return juce::String (std::strerror (errno));
    if (settingsFile.isDirectory())
        return juce::String (std::strerror (EISDIR));
    if (::access (settingsFile.getFullPathName().toRawUTF8(), F_OK) == 0
        && ::access (settingsFile.getFullPathName().toRawUTF8(), W_OK) != 0)
        return juce::String (std::strerror (errno));
    return unexplainedSaveFailure;
}

juce::String couldNotWrite (const juce::File& settingsFile, const juce::String& reason)
{
    return "could not write " + settingsFile.getFullPathName() + ": " + reason;
}

// Every value that can still be read from a damaged settings file: each
// <VALUE .../> or <VALUE ...>...</VALUE> element is parsed on its own, so
// the values before and after a broken stretch survive it.
juce::StringPairArray recoverValues (const juce::String& text)
{
    juce::StringPairArray values;
    const juce::String open ("<VALUE"), close ("</VALUE>");
    for (int start = text.indexOf (open); start >= 0; start = text.indexOf (start + open.length(), open))
    {
        const auto next = text.indexOf (start + open.length(), open);
        const auto limit = next >= 0 ? next : text.length();
        auto candidate = text.substring (start, limit);
        const auto selfClosed = candidate.indexOf ("/>");
        const auto firstClose = candidate.indexOf (">");
        if (selfClosed >= 0 && selfClosed + 1 == firstClose)
            candidate = candidate.substring (0, selfClosed + 2);
        else if (const auto end = text.indexOf (start, close); end >= 0)
            candidate = text.substring (start, end + close.length());

        const auto element = juce::parseXML (candidate);
        if (element == nullptr || ! element->hasTagName ("VALUE"))
            continue;
        const auto name = element->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        values.set (name, element->getFirstChildElement() != nullptr
                              ? element->getFirstChildElement()->toString (
                                  juce::XmlElement::TextFormat().singleLine().withoutHeader())
                              : element->getStringAttribute ("val"));
    }
    return values;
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
    {
        file->setFallbackPropertySet (nullptr);
        // The first use opens the file: one that could not be read is dealt
        // with before anything reads it or writes over it.
        if (! openedFileChecked.load())
            const_cast<AppSettingsStore*> (this)->checkOpenedFile (*file);
    }
    return file;
}

void AppSettingsStore::checkOpenedFile (juce::PropertiesFile& file)
{
    if (file.isValidFile() || ! file.getFile().existsAsFile())
    {
        openedFileChecked = true;
        return;
    }

    std::unique_lock inProcess (writeMutex, std::defer_lock);
    const bool locked = enterWriteLocks (file, inProcess, platform::nowMs());
    const bool firstLook = ! openedFileChecked.exchange (true);
    if (locked && firstLook && writeDepth == 0)
    {
        // Another instance may have mended it meanwhile.
        if (! file.reload())
            keepDamagedFile (file);
    }
    else if (! locked)
    {
        // The next write's reload finds it unreadable and keeps it then.
        juce::Logger::writeToLog ("AppSettingsStore: the settings file could not be read and its lock was busy; "
                                  "it is kept until the next write");
    }
    if (locked)
        writeLock->exit();
}

bool AppSettingsStore::keepDamagedFile (juce::PropertiesFile& file)
{
    const auto settingsFile = file.getFile();
    constexpr std::int64_t readLimitBytes = 16 * 1024 * 1024;
    const auto text = settingsFile.getSize() <= readLimitBytes ? settingsFile.loadFileAsString() : juce::String();
    const auto recovered = recoverValues (text);

    const auto copy = platform::copyFileWholeBeside (settingsFile, damagedCopyInfix);
    const bool copied = copy != juce::File();

    {
        const juce::ScopedLock sl (file.getLock());
        auto& values = file.getAllProperties();
        for (int i = 0; i < recovered.size(); ++i)
            values.set (recovered.getAllKeys()[i], recovered.getAllValues()[i]);
    }
    bool saved = false;
    if (copied)
    {
        file.setNeedsToBeSaved (true);
        saved = file.saveIfNeeded();
    }
    // Nothing may save outside the lock later (the properties save what is
    // pending when they close).
    file.setNeedsToBeSaved (false);

    juce::Logger::writeToLog ("AppSettingsStore: settings file could not be read whole file="
                              + settingsFile.getFullPathName() + " recovered=" + juce::String (recovered.size())
                              + " copy=" + (copied ? copy.getFullPathName() : juce::String ("failed"))
                              + " saved=" + (saved ? "1" : "0"));
    if (copied)
        addNotice ("The settings file was damaged and was kept as \"" + copy.getFileName() + "\"; "
                   + (recovered.size() == 1 ? juce::String ("1 setting could still be read and was kept.")
                                            : juce::String (recovered.size())
                                                  + " settings could still be read and were kept."));
    else if (! uncopiedNoticeGiven)
    {
        uncopiedNoticeGiven = true;
        addNotice ("The settings file is damaged and could not be copied aside; it is left as it is, and changed "
                   "settings are not saved until it can be.");
    }
    return copied;
}

void AppSettingsStore::setNoticeHandler (NoticeHandler handler)
{
    juce::StringArray waiting;
    NoticeHandler current;
    {
        const std::lock_guard<std::mutex> hold (noticeMutex);
        noticeHandler = std::move (handler);
        current = noticeHandler;
        if (current)
            waiting.swapWith (pendingNotices);
    }
    for (const auto& text : waiting)
        current (text);
}

void AppSettingsStore::addNotice (const juce::String& text)
{
    NoticeHandler handler;
    {
        const std::lock_guard<std::mutex> hold (noticeMutex);
        if (! noticeHandler)
        {
            pendingNotices.add (text);
            return;
        }
        handler = noticeHandler;
    }
    handler (text);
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

bool AppSettingsStore::enterWriteLocks (juce::PropertiesFile& file,
                                        std::unique_lock<std::recursive_timed_mutex>& inProcess, double startMs)
{
    // try_lock_until on the system clock waits in pthread_mutex_timedlock;
    // try_lock_for would wait in pthread_mutex_clocklock, which the thread
    // sanitizer does not see, so every later unlock looked unbalanced to it.
    if (! inProcess.try_lock_until (std::chrono::system_clock::now() + std::chrono::milliseconds (writeLockTimeoutMs)))
        return false;
    if (writeLock == nullptr)
        writeLock = std::make_unique<platform::NamedLock> (lockName, file.getFile().getParentDirectory());
    const auto left = writeLockTimeoutMs - (int) (platform::nowMs() - startMs);
    if (writeLock->enter (juce::jmax (0, left)))
        return true;
    inProcess.unlock();
    return false;
}

bool AppSettingsStore::writeLocked (const juce::String& keyText, const BatchEdit& apply)
{
    auto* file = getUserSettings();
    if (file == nullptr)
    {
        noteWriteOutcome (keyText, false, "there is no settings file");
        return false;
    }

    const auto start = platform::nowMs();
    std::unique_lock inProcess (writeMutex, std::defer_lock);
    const bool locked = enterWriteLocks (*file, inProcess, start);
    const auto lockWaitMs = platform::nowMs() - start;

    if (! locked)
    {
        logUnsavedWrite ("settings write lock timed out", keyText);
        // The lock file lies beside the settings: a folder that cannot be
        // written fails the lock at once, and says so.
        auto why = saveFailureReason (file->getFile());
        if (why == unexplainedSaveFailure)
            why = "another Tarvelo instance kept the settings locked for over " + juce::String (writeLockTimeoutMs)
                  + " ms";
        noteWriteOutcome (keyText, false, couldNotWrite (file->getFile(), why));
        reportWriteTiming (keyText, lockWaitMs, platform::nowMs() - start, false);
        return false;
    }

    // A write from inside a batch's callback: whether its value reaches the
    // disk is decided by the batch's save, after this call has returned, so
    // it could not honestly answer. Refused, and nothing changes.
    if (writeDepth > 0)
    {
        logUnsavedWrite ("settings write inside a batch refused", keyText);
        noteWriteOutcome (keyText, false, "a setting written inside a batch is not saved on its own");
        writeLock->exit();
        inProcess.unlock();
        reportWriteTiming (keyText, lockWaitMs, platform::nowMs() - start, false);
        return false;
    }

    // A file that cannot be read whole is kept aside before anything is
    // written over it; when it cannot be, nothing is written.
    if (! file->reload() && file->getFile().existsAsFile() && ! keepDamagedFile (*file))
    {
        logUnsavedWrite ("settings file unreadable and not copied aside", keyText);
        noteWriteOutcome (keyText, false,
                          couldNotWrite (file->getFile(), "it cannot be read whole and no copy of it could be kept ("
                                                              + saveFailureReason (file->getFile()) + ")"));
        writeLock->exit();
        inProcess.unlock();
        reportWriteTiming (keyText, lockWaitMs, platform::nowMs() - start, false);
        return false;
    }

    ++writeDepth;
    juce::StringPairArray snapshot;
    {
        const juce::ScopedLock sl (file->getLock());
        snapshot = file->getAllProperties();
    }

    bool saved = false;
    juce::String failure;
    std::vector<juce::String> writtenKeys;
    try
    {
        apply (*file);
        writtenKeys = keysChangedSince (*file, snapshot);
        saved = file->saveIfNeeded();
        if (! saved)
        {
            failure = saveFailureReason (file->getFile());
            logUnsavedWrite ("settings save failed (" + file->getFile().getFullPathName() + ": " + failure + ")",
                             keyText);
            failure = couldNotWrite (file->getFile(), failure);
        }
    }
    catch (const std::exception& e)
    {
        logUnsavedWrite ("settings edit failed (" + juce::String (e.what()) + ")", keyText);
        failure = "the change failed (" + juce::String (e.what()) + ")";
    }
    catch (...)
    {
        logUnsavedWrite ("settings edit failed", keyText);
        failure = "the change failed";
    }
    noteWriteOutcome (keyText, saved, failure, saved ? writtenKeys : std::vector<juce::String> {});

    // Nothing may stay flagged for a later save outside the lock.
    if (! saved)
        restoreSnapshot (*file, snapshot, false);

    --writeDepth;
    writeLock->exit();
    inProcess.unlock();
    reportWriteTiming (keyText, lockWaitMs, platform::nowMs() - start, saved);
    return saved;
}

void AppSettingsStore::noteWriteOutcome (const juce::String& keyText, bool saved, const juce::String& reason,
                                         const std::vector<juce::String>& alsoSaved)
{
    const std::lock_guard guard (outcomeMutex);
    ++writesSoFar;
    // A batch that saved took every key it wrote to the disk: a key whose
    // own write failed earlier is saved now too.
    unsaved.erase (std::remove_if (unsaved.begin(), unsaved.end(),
                                   [&] (const UnsavedWrite& w)
                                   {
                                       return w.key == keyText
                                              || std::find (alsoSaved.begin(), alsoSaved.end(), w.key)
                                                     != alsoSaved.end();
                                   }),
                   unsaved.end());
    if (! saved)
        unsaved.push_back ({ keyText, reason, writesSoFar });
}

std::vector<AppSettingsStore::UnsavedWrite> AppSettingsStore::unsavedWrites() const
{
    const std::lock_guard guard (outcomeMutex);
    return unsaved;
}

std::uint64_t AppSettingsStore::writeSequence() const
{
    const std::lock_guard guard (outcomeMutex);
    return writesSoFar;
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
