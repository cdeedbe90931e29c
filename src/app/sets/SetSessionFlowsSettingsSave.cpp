// SetSessionFlows: the Set Settings dialog's save of the open Set. The
// dialog has just applied its edits to the model; this writes them at once
// instead of waiting for the auto-save.
#include "app/sets/SetSessionFlows.h"

namespace tarvelo
{

juce::String SetSessionFlows::withSetListUpdateWarning (const juce::String& text, bool updated)
{
    return updated ? text : text + setListNotUpdatedText();
}

void SetSessionFlows::saveSetSettings()
{
    // Silent where the Set may not be written: the dialog's guard has
    // already spoken, and a Save of the Set trigger alone ends here.
    if (! isSetFileOpen() || openSetStore->openMode() == SQLiteSetStore::OpenMode::ReadOnly || ! isSetWritable())
        return;
    // A switch may have pointed the store at the next Set; a file deleted
    // or replaced from outside would take the write where nobody sees it.
    // The edits stay in the model, the Set stays modified.
    if (isSetSwitchInProgress() || ! openSetFileStillOnDisk())
    {
        juce::Logger::writeToLog ("[save] Set Settings save skipped: the open Set's file is not in place");
        return;
    }
    if (! confirmOpenSetLockBeforeWrite())
        return;

    const auto file = openSetStore->file();
    autoSaveTimer.stopTimer();
    saveInProgress = true;
    host.showStatusMessage ("Saving...");
    const bool saved = openSetStore->save (setModel);
    saveInProgress = false;
    if (! saved)
    {
        // The store's own account of the failure: the connection's last
        // message may already read "not an error" after the rollback.
        host.showStatusMessage ("Save failed: " + openSetStore->lastSaveError());
        return;
    }

    host.saveSessionState();
    setModel.displayNameDirty = false;
    markClean();
    reindexSetMediaUsage();
    bool listed = true;
    if (! isDraftSetFile (file))
    {
        listed = setsRegistry.touch (setModel, file, false);
        if (! listed)
            juce::Logger::writeToLog ("[save] registry touchOnSave mirror failed for " + file.getFileName());
    }
    setHistory.append ("set.saved", file.getFullPathName(), {});
    host.showStatusMessage (withSetListUpdateWarning ("Saved " + setDisplayNameForFile (file), listed));
}

} // namespace tarvelo
