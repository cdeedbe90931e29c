// SetSaveFlows: the open Set's dirty flag and its auto-save, the Set list's
// marker of the open Set, and the media library's record of which media the
// open Set uses. Every Set edit anywhere ends in markDirty, which restarts
// the 1500 ms debounce; the auto-save writes the Set in place once it is
// quiet, unless something says it may not now (canAutoSaveNow). Save, Save As
// and drafts (SetSaveFlows.cpp) and the unsaved-changes question
// (SetSaveFlowsQuit.cpp) build on them. A failed auto-save is tried again
// later (AutoSaveRetry) while the changes are still not written.
#include "app/sets/SetSaveFlows.h"

#include "app/sets/SetReadOnlyFlows.h"
#include "app/sets/SetSwitchFlows.h"
#include "app/support/SerialJobThread.h"
#include "library/MediaLibrary.h"

#include "platform/MonotonicClock.h"

#include "model/SameFile.h"
#include "sets/SetFileNames.h"

namespace tarvelo
{

SetSaveFlows::SetSaveFlows (Services servicesToUse, Callbacks callbacks)
    : services (servicesToUse), host (std::move (callbacks))
{
}

SetSaveFlows::~SetSaveFlows()
{
    autoSaveTimer.stopTimer();
    // The last save's usage rows are written before the library goes; a
    // rewrite waits at most the database's busy time-out, so this wait is
    // bounded too.
    for (int waited = 0; usageWriter != nullptr && ! usageWriter->idle() && waited < usageWriteWaitMs; waited += 10)
        juce::Thread::sleep (10);
}

//==============================================================================
void SetSaveFlows::markDirty()
{
    // A load asked for before this change would replace what was just edited.
    switching.cancelSetLoad();
    if (host.isInAppSettingsCallback && host.isInAppSettingsCallback())
        juce::Logger::writeToLog (juce::String::fromUTF8 (
            "WARN markDirty fired from inside an App Settings callback (App Settings must not dirty the Set \xe2\x80\x94 "
            "check the recent App Settings callback wiring)."));
    if (instanceStatus.getStatus().mode == InstanceMode::playbackOnly)
        juce::Logger::writeToLog ("WARN markDirty fired in a playback-only session (a Set edit reached the model "
                                  "without passing blockIfNotWritable - check the recent edit-callback wiring).");
    if (! setModified)
    {
        setModified = true;
        updateSetHeader();
    }
    scheduleAutoSave();
}

void SetSaveFlows::markClean()
{
    // Written (or thrown away): a run of failed auto-saves is over.
    autoSaveRetry.reset();
    setModified = false;
    updateSetHeader();
}

void SetSaveFlows::scheduleAutoSave()
{
    autoSaveTimer.startTimer (autoSaveDelayMs);
}

void SetSaveFlows::cancelAutoSave()
{
    autoSaveTimer.stopTimer();
}

void SetSaveFlows::flushPendingAutoSave()
{
    if (! setModified)
        return;
    autoSaveTimer.stopTimer();
    autoSaveCurrentSet();
}

bool SetSaveFlows::canAutoSaveNow() const
{
    return mayWriteOpenSetInPlace() && ! fileChoosers->isShowing()
           && ! (host.isSetEditWindowBusy && host.isSetEditWindowBusy())
           && ! (host.isPackageOperationHoldingSaves && host.isPackageOperationHoldingSaves());
}

bool SetSaveFlows::mayWriteOpenSetInPlace() const
{
    const auto status = instanceStatus.getStatus();
    return switching.isSetFileOpen() && openSetStore->openMode() != SQLiteSetStore::OpenMode::ReadOnly && setModified
           && ! saveInProgress
           && status.lockState != InstanceLockState::takenOver
           && status.mode != InstanceMode::readOnly && status.mode != InstanceMode::playbackOnly
           // During a switch the store may already point at the next Set
           // while the model still holds the last one.
           && ! switching.isSetSwitchInProgress()
           // A file deleted or replaced from outside still takes writes
           // through the open connection, into a file nobody can see.
           && switching.openSetFileStillOnDisk();
}

bool SetSaveFlows::autoSaveWaitsForHolder() const
{
    return setModified && switching.isSetFileOpen()
           && (saveInProgress || fileChoosers->isShowing() || (host.isSetEditWindowBusy && host.isSetEditWindowBusy())
               || (host.isPackageOperationHoldingSaves && host.isPackageOperationHoldingSaves())
               || switching.isSetSwitchInProgress());
}

void SetSaveFlows::autoSaveCurrentSet()
{
    if (! canAutoSaveNow())
    {
        // Held off for now by something that ends by itself (a package
        // operation or its preview, a save, a chooser, a switch): the
        // change is saved once it has ended, not dropped.
        if (autoSaveWaitsForHolder())
            scheduleAutoSave();
        return;
    }
    // The auto-save runs on the message thread while the show goes on: a
    // Set file held by another program fails it at once (it is tried again
    // later), where the busy time-out would freeze the window for seconds at
    // every attempt. A short wait lets a brief write of another connection end.
    writePendingChangesInPlace (autoSaveLockWaitMs);
}

void SetSaveFlows::writePendingChangesInPlace (int lockWaitMs)
{
    // Nothing to write, unless the Set's name changed: the fingerprint does
    // not cover the name, and marking the Set clean would lose it.
    if (setModel.computeContentFingerprint() == setModel.contentFingerprint && ! setModel.displayNameDirty)
    {
        markClean();
        return;
    }
    if (! confirmOpenSetLockBeforeWrite())
        return;

    const auto file = openSetStore->file();
    auto& retry = autoSaveRetry;
    saveInProgress = true;
    // While the attempts fail, the status line keeps the failure's text.
    if (! retry.isFailing (file))
        host.showStatusMessage ("Auto-saving...");
    const auto start = platform::nowMs();
    const bool saved = openSetStore->save (setModel, lockWaitMs);
    runtime.diagnostics.logSpan ("db.set_save", platform::nowMs() - start,
                                 saved ? "result=ok" : "result=failed");
    saveInProgress = false;

    if (! saved)
    {
        // The changes are still not written: tried again later, and the
        // operator hears of the first failure of a run only.
        const auto error = openSetStore->lastSaveError();
        if (retry.failed (file))
        {
            juce::Logger::writeToLog ("[save] auto-save of " + file.getFullPathName() + " failed: " + error
                                      + "; it is tried again while the changes are unsaved");
            host.showStatusMessage ("Auto-save failed: " + error + " (" + file.getFullPathName() + ")");
        }
        if (setModified)
            autoSaveTimer.startTimer (retry.retryDelayMs());
        return;
    }
    const auto failedBefore = retry.succeeded (file);
    if (failedBefore > 0)
        juce::Logger::writeToLog ("[save] auto-save of " + file.getFullPathName() + " succeeded after "
                                  + juce::String (failedBefore) + " failed attempt(s)");

    host.saveSessionState();
    setModel.displayNameDirty = false;
    markClean();
    {
        const auto reindexStart = platform::nowMs();
        reindexSetMediaUsage();
        runtime.diagnostics.logSpan ("db.usage_reindex", platform::nowMs() - reindexStart);
    }
    setHistory.append ("set.auto_saved", file.getFileName(), {});
    bool registryTouched = true;
    if (! isDraftSetFile (file))
    {
        const auto touchStart = platform::nowMs();
        registryTouched = setsRegistry.touch (setModel, file, false);
        runtime.diagnostics.logSpan ("db.registry_touch", platform::nowMs() - touchStart,
                                     registryTouched ? "result=ok" : "result=failed");
    }
    host.showStatusMessage ("Auto-saved " + switching.setDisplayNameForFile (file)
                            + (failedBefore > 0 ? " (Auto-save succeeded after the earlier failure)" : juce::String())
                            + (registryTouched ? juce::String() : setListNotUpdatedText()));
}

bool SetSaveFlows::confirmOpenSetLockBeforeWrite()
{
    if (! switching.isSetFileOpen())
        return true;
    const auto file = openSetStore->file();
    const auto owner = runtime.locks.readLock (file.getFullPathName());
    if (owner.instanceId.isEmpty() || owner.instanceId == runtime.identity.instanceId)
        return true;

    // Taken over since the last lock heartbeat: nothing is written, and the
    // loss is handled now rather than at the next heartbeat.
    juce::Logger::writeToLog ("[save] refused: the lock of " + file.getFullPathName() + " names instance "
                              + owner.instanceId);
    runtime.locks.checkHeldLocks();
    if (instanceStatus.getStatus().lockState != InstanceLockState::takenOver)
        services.readOnly.onSetLockTakenOver (file, owner);
    return false;
}

void SetSaveFlows::updateSetHeader()
{
    // A switch refreshes the list itself once it is committed.
    host.showOpenSetInList (switching.getOpenSetFile(), ! switching.isLoadedSetBeingApplied());
}

// The tombstone purge deletes removed media only once no Set records it, so
// a save that skipped this would let media a Set still plays be deleted.
void SetSaveFlows::reindexSetMediaUsage()
{
    auto* library = services.mediaLibrary;
    const auto file = switching.getOpenSetFile();
    if (library == nullptr || ! library->isOpen() || file == juce::File() || isDraftSetFile (file)
        || setModel.stableSetId.isEmpty())
        return;

    std::vector<MediaLibrary::SetMediaUsageEntry> rows;
    for (const auto& cart : setModel.carts)
    {
        if (cart == nullptr || cart->filePath.isEmpty() || cart->mediaAssetId.isEmpty())
            continue;
        MediaLibrary::SetMediaUsageEntry row;
        row.assetId = cart->mediaAssetId;
        if (const auto* bank = findBankById (setModel.banks, cart->bankId))
        {
            row.stableBankId = bank->stableBankId;
            row.bankName = bank->name;
        }
        row.slot = cart->slot;
        rows.push_back (std::move (row));
    }
    if (usageWriter == nullptr)
        usageWriter = std::make_unique<SerialJobThread> ("Tarvelo media usage");
    usageWriter->post ([library, setId = setModel.stableSetId, name = switching.setDisplayNameForFile (file),
                        path = file.getFullPathName(), fileName = file.getFileName(), rows = std::move (rows)]
    {
        if (! library->replaceSetMediaUsage (setId, name, path, rows))
            juce::Logger::writeToLog ("[media.usage] usage of " + fileName + " not recorded: " + library->getLastError());
    });
}

bool SetSaveFlows::isMediaUsageWritten() const
{
    return usageWriter == nullptr || usageWriter->idle();
}

void SetSaveFlows::afterMediaUsageWritten (std::function<void()> then)
{
    if (isMediaUsageWritten())
    {
        then();
        return;
    }
    // The writer runs its jobs in order: this one comes after every rewrite
    // posted before it.
    usageWriter->post ([safe = juce::WeakReference<SetSaveFlows> (this), then = std::move (then)]() mutable
    {
        juce::MessageManager::callAsync ([safe, then = std::move (then)]
        {
            if (safe != nullptr)
                then();
        });
    });
}

} // namespace tarvelo
