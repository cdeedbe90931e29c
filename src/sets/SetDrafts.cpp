/*
 * Creates draft Set files and reports on abandoned ones. createDraftFile picks a name from the
 * drafts already in the folder, builds and checks the Set under a working name, publishes it, and
 * hands back a store open on the final file. sweepOrphanDrafts walks the same folder and sorts
 * each draft into skipped or candidate, passing one line per decision to the caller's log.
 */
#include "sets/SetDrafts.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "model/SetModel.h"
#include "runtime/SetLockService.h"
#include "sets/SetFileWork.h"

namespace tarvelo
{

juce::StringArray draftDisplayNames (const juce::File& draftsFolder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (draftsFolder, false, "*.tarvelo", juce::File::findFiles))
    {
        juce::String id, fingerprint, name;
        // An unreadable or unnamed draft is left out instead of failing the call, so one bad file
        // cannot block a new draft; its name does not count as taken.
        if (SQLiteSetStore::readSetIdentity (entry.getFile(), id, fingerprint, name) && name.isNotEmpty())
            names.add (name);
    }
    return names;
}

DraftCreation createDraftFile (const juce::File& draftsFolder, juce::String& error)
{
    error.clear();
    if (! draftsFolder.isDirectory())
        draftsFolder.createDirectory();
    if (! draftsFolder.isDirectory())
    {
        error = "Could not create the drafts folder";
        return {};
    }

    // A fresh UUID keeps the file name independent of the display name, which lives inside the
    // database.
    const auto target = draftsFolder.getChildFile (juce::Uuid().toDashedString() + ".tarvelo");
    const auto working = workingFileFor (target);
    const auto displayName = nextUntitledSetName (draftDisplayNames (draftsFolder));
    // Clears anything left under the working name, since SQLite would treat an old "-wal" there as
    // part of the new database.
    deleteSetFileAndSideFiles (working);

    SetModel model;
    model.resetToNewSet();
    // Saved without an id on purpose: the reread below accepts the draft only if the store has
    // given it one.
    model.stableSetId.clear();
    model.displayName = displayName;

    {
        // The scratch store exists only within this block, so it is gone before the published file
        // is opened below.
        SQLiteSetStore scratch;
        // Each failure before publishing ends here: the message is kept, the store is closed, and
        // only then are the files deleted, since an open file may resist deletion.
        const auto failWorking = [&] (const juce::String& text)
        {
            error = text;
            scratch.close();
            deleteSetFileAndSideFiles (working);
            return DraftCreation {};
        };
        if (! scratch.open (working, SQLiteSetStore::OpenMode::ReadWrite))
            return failWorking (scratch.openFailureMessage());
        if (! scratch.save (model))
            return failWorking ("Could not initialise the draft: " + scratch.lastSaveError());
        SetModel reread;
        if (! scratch.loadInto (reread) || reread.stableSetId.isEmpty())
            return failWorking ("Draft verification failed: " + scratch.database().lastError());
        if (! publishWorkingSetFile (scratch, working, target))
            return failWorking ("Could not finalise the draft file");
    }

    DraftCreation result;
    result.store = std::make_unique<SQLiteSetStore>();
    // From here on the draft has its final name, so a failure must remove the target rather than
    // the working file. The returned DraftCreation is a new one, with a null store.
    const auto failFinal = [&] (const juce::String& text)
    {
        error = text;
        result.store->close();
        deleteSetFileAndSideFiles (target);
        return DraftCreation {};
    };
    if (! result.store->open (target, SQLiteSetStore::OpenMode::ReadWrite))
        return failFinal (result.store->openFailureMessage());
    // The id is taken from the published file as reopened, not from the scratch copy, so it is the
    // one on disk.
    SetModel opened;
    if (! result.store->loadInto (opened) || opened.stableSetId.isEmpty())
        return failFinal ("Draft open verification failed: " + result.store->database().lastError());

    result.file = target;
    result.stableSetId = opened.stableSetId;
    result.displayName = displayName;
    return result;
}

// The checks by path, age and lock come before the identity read, so the open Set and drafts
// locked by a live instance are not opened. Every scanned file ends up in exactly one of the other
// two counts: scanned = candidates + skipped. The log function must be callable, as it is used
// without a test.
OrphanDraftReport sweepOrphanDrafts (const juce::File& draftsFolder, const juce::File& openSetFile,
                                     const SetLockService& locks, juce::Time now,
                                     const std::function<void (const juce::String&)>& log)
{
    // Decoded explicitly because a juce::String built from a plain char pointer expects ASCII.
    const auto emDash = juce::String::fromUTF8 ("\xe2\x80\x94");
    OrphanDraftReport report;
    if (! draftsFolder.isDirectory())
    {
        log ("[drafts.orphan] dry-run: no drafts folder; nothing to scan");
        return report;
    }

    const auto skip = [&] (const juce::String& line)
    {
        ++report.skipped;
        log (line);
    };

    for (const auto& entry : juce::RangedDirectoryIterator (draftsFolder, false, "*.tarvelo", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto path = file.getFullPathName();
        ++report.scanned;

        if (! sameFile (file.getParentDirectory(), draftsFolder))
        {
            skip ("[drafts.orphan] skip (not a draft path): " + path);
            continue;
        }
        if (sameFile (file, openSetFile))
        {
            skip ("[drafts.orphan] skip (active Set): " + path);
            continue;
        }
        if (file.isSymbolicLink())
        {
            skip ("[drafts.orphan] skip (symlink/reparse point): " + path);
            continue;
        }
        // Fractional days: a draft changed 6 days and 12 hours ago gives 6.5 and is skipped, while
        // exactly 7.0 passes. A modification time in the future gives a negative age and counts as
        // too recent.
        const double ageDays = (now - file.getLastModificationTime()).inDays();
        if (ageDays < 7.0)
        {
            skip ("[drafts.orphan] skip (too recent, " + juce::String (ageDays, 1) + "d < 7d): " + path);
            continue;
        }
        const auto lock = locks.readLock (path);
        // An empty instanceId is taken as no lock, and a stale lock does not protect the draft
        // either.
        if (lock.instanceId.isNotEmpty() && ! locks.isLockStale (lock))
        {
            skip ("[drafts.orphan] skip (locked by live instance"
                  + (lock.instanceName.isNotEmpty() ? " " + lock.instanceName : juce::String()) + "): " + path);
            continue;
        }
        // Seen before the identity read, which opens the file and may fold a
        // left-over log into it.
        juce::String marks;
        if (sqliteSideFile (file, "-wal").exists())
            marks << " +wal";
        if (sqliteSideFile (file, "-shm").exists())
            marks << " +shm";
        juce::String id, fingerprint, name;
        // A draft that reads but has no id is handled like an unreadable one: in doubt, it is not
        // a candidate.
        if (! SQLiteSetStore::readSetIdentity (file, id, fingerprint, name) || id.isEmpty())
        {
            skip ("[drafts.orphan] Skipped unreadable draft candidate: uncertain/corrupt; not eligible for cleanup: "
                  + path);
            continue;
        }

        ++report.candidates;
        log ("[drafts.orphan] would-cleanup (age " + juce::String (ageDays, 1) + "d, name=\"" + name + "\"" + marks
             + "): " + path + "  [DRY RUN " + emDash + " not deleted]");
    }

    log ("[drafts.orphan] dry-run complete: scanned=" + juce::String (report.scanned)
         + " candidates=" + juce::String (report.candidates) + " skipped=" + juce::String (report.skipped)
         + " (deleted 0 " + emDash + " dry run)");
    return report;
}

} // namespace tarvelo
