/*
 * Turns chosen, dropped or watched files and folders into a Run, leaves out duplicates by source
 * path key, stages the rest in a worker job and commits the results turn by turn. A plain file
 * list is sorted out before launch; folder groups are scanned and sorted out inside the job. Both
 * kinds meet in launch, commitTurn and reportEnd, which call the driver in the order arm, launch,
 * beginTurn, commitBatch, endTurn, closeBadge, endRun. The Run is shared between this object and
 * the job through a shared pointer. Folder refresh, removal and in-use checks are handed to the
 * maintenance object.
 */
#include "app/library/LibraryImportFlows.h"

#include "app/shell/AppPaths.h"
#include "app/support/MessageBoxes.h"
#include "library/ImportService.h"
#include "library/MediaFolderScanner.h"
#include "library/MediaLibrary.h"
#include "library/WatchedFolders.h"
#include "library/views/RejectedMediaReviewComponent.h"
#include "platform/ByteNamedFiles.h"
#include "platform/FileChoosers.h"
#include "platform/PathText.h"
#include "sets/SetHistoryLog.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FooterButton.h"

#include <algorithm>
#include <map>
#include <set>

namespace tarvelo
{

namespace
{
void logLine (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

// Milliseconds of a running counter, good for measuring spans between two calls but not a time of
// day.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The library's open dialogs start in the Music folder; a dialog for files
// offers the audio types, one for folders offers folders.
enum class ChooserKind
{
    oneFile,
    files,
    folder
};

platform::FileChoosers::Request libraryChooserRequest (const juce::String& title, ChooserKind kind)
{
    platform::FileChoosers::Request request;
    request.title = title;
    request.initialLocation = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.chooseFolders = kind == ChooserKind::folder;
    request.multiple = kind == ChooserKind::files;
    // A folder request keeps its patterns as they are; the audio patterns apply to the two file
    // kinds.
    if (kind != ChooserKind::folder)
        request.patterns = LibraryImportFlows::audioPatterns;
    return request;
}
} // namespace

//==============================================================================
// A file run or a folder-group run: the caller's files, or the groups the
// job scans, and how each staged file counts.
struct LibraryImportFlows::Run final : StagedImportRun
{
    // Chooses the path through the job, the progress formula and the completion step; it is set
    // before launch and stays fixed from then on.
    bool groupMode = false;
    // Id of the Library Folder that receives the assets; empty means none.
    juce::String target;
    bool scanLimitReached = false; // file run: the caller's scan stopped at its limit

    // File run: the caller's list, and what is staged of it.
    juce::Array<juce::File> files;
    juce::String parentFolderPath;
    // Unique items and how many further files shared each one's key; for a
    // group run written by the job before it stages anything.
    std::vector<ImportStageWorkItem> unique;
    // Runs parallel to unique: repeats[i] belongs to unique[i], so both must grow together. For
    // the paths c, c, d, unique holds c and d and repeats holds 1 and 0.
    std::vector<int> repeats;

    // Group run.
    std::vector<LibraryImportGroup> groups;
    // Parent folder recorded for loose files, which have no scanned folder of their own to supply
    // one.
    juce::String looseParentFolderPath;
    // Source path keys of the library's assets, copied before launch so that the job can tell
    // duplicates without asking the library.
    std::set<juce::String> snapshot;
    // Folder path to the name of the Library Folder to create for it. A group without a name gets
    // no entry here, and so no Library Folder.
    std::map<juce::String, juce::String> groupNames;
    // Folder path to the keys of the files scanned in it, duplicates included, so that assets
    // already in the library are filed with the new ones.
    std::map<juce::String, juce::StringArray> groupMembers;
    // The job counts in these atomics rather than in the tally; completeGroupRun adds them to the
    // tally once the turns are over.
    std::atomic<int> libraryDuplicates { 0 };
    std::atomic<int> unsupported { 0 };
    std::atomic<bool> limitReached { false };
    // Ids of newly imported assets in a group run. Duplicates are not in it, so they are not added
    // to the target folder.
    juce::StringArray importedIds;

    // Changed by the turns and the completion step, not by the job.
    LibraryImportTally tally;

    const char* flowLabel() const { return groupMode ? "flow=library-import-groups" : "flow=library-import"; }
    int repeatOf (int index) const
    {
        // An index outside the list counts as no repeats instead of reading past the end.
        return index >= 0 && index < (int) repeats.size() ? repeats[(size_t) index] : 0;
    }
};

//==============================================================================
LibraryImportFlows::LibraryImportFlows (Services s, Callbacks c)
    : services (s),
      callbacks (std::move (c)),
      driver ({ s.library, s.gate, s.badge }, callbacks.showStatusMessage),
      maintenance (s,
                   { callbacks.showStatusMessage, callbacks.dialogParent,
                     [this] (const juce::File& folder, bool recursive)
                     { importFolderAsGroup (folder, recursive, "watched-refresh"); } })
{
}

LibraryImportFlows::~LibraryImportFlows()
{
    // The turn callback given to the driver holds a bare pointer to this object, so delivery is
    // abandoned before the object goes. The job has its own share of the Run and can still finish
    // with it.
    if (current != nullptr && current->delivery != nullptr)
        current->delivery->abandon();
    current.reset();
}

void LibraryImportFlows::status (const juce::String& text)
{
    // The callback may be empty; the text is then dropped.
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

juce::Component* LibraryImportFlows::dialogParent() const
{
    return callbacks.dialogParent ? callbacks.dialogParent() : nullptr;
}

// Asks for an open library and, when it is not, puts the library's last error in the status line.
// A false result means the user has been told and the caller just returns.
bool LibraryImportFlows::requireOpenLibrary()
{
    if (services.library.isOpen())
        return true;
    status ("Media Library not open: " + services.library.getLastError());
    return false;
}

//==============================================================================
void LibraryImportFlows::addFilesToMediaLibrary()
{
    if (! requireOpenLibrary())
        return;
    const auto request = libraryChooserRequest ("Add files to the Media Library", ChooserKind::files);
    // The chooser answers later, so the callback holds a weak reference and does nothing once this
    // object is gone. An empty list, with nothing chosen, starts no import.
    services.fileChoosers->chooseMany (request, [safe = juce::WeakReference<LibraryImportFlows> (this)] (const juce::Array<juce::File>& files)
    {
        if (auto* self = safe.get(); self != nullptr && ! files.isEmpty())
            self->runAsyncLibraryImport (files, {}, "Media Library", 0, false, {});
    });
}

void LibraryImportFlows::addFolderToMediaLibrary()
{
    if (! requireOpenLibrary())
        return;
    const auto request = libraryChooserRequest ("Add folder to the Media Library", ChooserKind::folder);
    services.fileChoosers->choose (request, [safe = juce::WeakReference<LibraryImportFlows> (this)] (const juce::File& folder)
    {
        if (auto* self = safe.get(); self != nullptr && folder.isDirectory())
            self->importFolderAsGroup (folder, true, "add-folder");
    });
}

// Stores a folder in the watched folders and writes a history row; it imports nothing itself, so
// it does not ask for an open library.
void LibraryImportFlows::chooseLibraryFolder()
{
    const auto request = libraryChooserRequest ("Add folder to library", ChooserKind::folder);
    services.fileChoosers->choose (request, [safe = juce::WeakReference<LibraryImportFlows> (this)] (const juce::File& folder)
    {
        auto* self = safe.get();
        if (self == nullptr || ! folder.isDirectory())
            return;
        // A negative result means the folder was not stored, and the reason is read from the last
        // error.
        if (self->services.watchedFolders.addFolder (folder) < 0)
        {
            // Nothing was stored: no "Added", no history row.
            self->status ("Could not add " + folder.getFileName() + " to library: "
                          + self->services.watchedFolders.getLastError());
            return;
        }
        self->status ("Added " + folder.getFileName() + " to library");
        auto details = std::make_unique<juce::DynamicObject>();
        details->setProperty ("folder_path", folder.getFullPathName());
        details->setProperty ("folder_name", folder.getFileName());
        details->setProperty ("setting_scope", "set");
        // The var takes over the reference-counted object, which is why it is released from the
        // unique pointer here.
        self->services.setHistory.append ("watched_folder.added", folder.getFileName(),
                                          juce::JSON::toString (juce::var (details.release()), true));
    });
}

void LibraryImportFlows::importToMediaLibraryDev()
{
    if (! requireOpenLibrary())
        return;
    const auto request = libraryChooserRequest ("Import into Media Library (Phase 1 dev)", ChooserKind::oneFile);
    services.fileChoosers->choose (request, [safe = juce::WeakReference<LibraryImportFlows> (this)] (const juce::File& file)
    {
        auto* self = safe.get();
        if (self == nullptr || ! file.existsAsFile())
            return;
        // Imports the one file directly in this callback, with no Run and no turns. An empty id
        // means failure, and the error text is read right after it.
        const auto assetId = self->services.library.importFile (file, {});
        if (assetId.isNotEmpty())
            self->status ("MediaLibrary imported " + assetId + " (" + file.getFileName() + ")");
        else
            self->status ("MediaLibrary import failed: " + self->services.library.getLastError());
    });
}

void LibraryImportFlows::importFolderAsGroup (const juce::File& folder, bool recursive, const juce::String& sourceWord)
{
    // The word chooses the gate's source and also becomes the label of the run. Any word other
    // than "watched-refresh" counts as adding a folder.
    const auto source = sourceWord == "watched-refresh" ? ImportBusySource::watchedRefresh : ImportBusySource::addFolder;
    if (services.gate.denyImportIfBusy (source, 1, *services.messageBoxes))
        return;
    std::vector<LibraryImportGroup> groups;
    // The group's name stays empty, so the files are imported but no Library Folder is created for
    // them. A dropped folder does carry its name.
    groups.push_back ({ folder, recursive, {}, {} });
    runAsyncLibraryImportGroups (std::move (groups), sourceWord, {}, {});
}

// Sorts the dropped paths into folders and files. Files alone go the file-run way; as soon as one
// folder is among them everything becomes a group run, with the loose files as one last group.
void LibraryImportFlows::handleLibraryDrop (const juce::StringArray& paths, const juce::String& folderPath,
                                            const juce::String& libraryFolderId)
{
    if (! requireOpenLibrary())
        return;
    if (services.gate.denyImportIfBusy (ImportBusySource::library, paths.size(), *services.messageBoxes))
        return;
    juce::Array<juce::File> folders, files;
    // A dropped name that is not UTF-8 arrives as text that names nothing:
    // reached through a link instead, it imports like any other.
    for (const auto& path : platform::reachablePaths (paths, app::pathLinksFolder()))
    {
        // juce::File expects an absolute path, so a relative one becomes the empty File here and
        // is never taken for a folder. It then joins the files, resolved against the working
        // directory.
        const juce::File f (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
        if (f != juce::File() && f.isDirectory())
            folders.add (f);
        else
            files.add (juce::File::isAbsolutePath (path) ? juce::File (path)
                                                         : juce::File::getCurrentWorkingDirectory().getChildFile (path));
    }
    if (folders.isEmpty() && ! files.isEmpty())
    {
        runAsyncLibraryImport (files, folderPath, "Library drop", 0, false, libraryFolderId);
        return;
    }
    std::vector<LibraryImportGroup> groups;
    for (const auto& folder : folders)
        groups.push_back ({ folder, true, {}, folder.getFileName() });
    // The empty File marks this group as loose files; collectGroupWork reads the list instead of
    // scanning.
    if (! files.isEmpty())
        groups.push_back ({ juce::File(), true, files, {} });
    // With folders in the drop, each makes its own Library Folder and the target is left empty, so
    // loose files dropped along with them are imported but not filed in the target.
    runAsyncLibraryImportGroups (std::move (groups), "Library drop", folderPath,
                                 folders.isEmpty() ? libraryFolderId : juce::String());
}

//==============================================================================
void LibraryImportFlows::runAsyncLibraryImport (const juce::Array<juce::File>& files, const juce::String& parentFolderPath,
                                                const juce::String& label, int preFilteredUnsupported,
                                                bool scanLimitReached, const juce::String& target)
{
    // Asked again even when handleLibraryDrop has already asked, because the choosers come here
    // without asking the gate.
    if (services.gate.denyImportIfBusy (ImportBusySource::library, files.size(), *services.messageBoxes))
        return;

    // An empty list can still have something to report: files the caller had already filtered out
    // as unsupported, or a scan that hit its limit. The result is told at once, without a Run.
    if (files.isEmpty())
    {
        LibraryImportTally tally;
        tally.unsupported = preFilteredUnsupported;
        logLine ("[library.import] " + label + " sync " + describeImportTally (tally)
                 + (scanLimitReached ? " limitReached=1" : ""));
        status (formatImportEndStatus (label, tally, false, scanLimitReached));
        lastTally = tally;
        maybeShowImportRejections (tally);
        fileImportedAssetsIntoLibraryFolder (files, target);
        return;
    }

    auto trace = std::make_shared<ImportPerformanceTrace> ("library-import", files.size());
    {
        const auto now = nowMs();
        // The list arrives ready-made, so the scan starts and finishes at the same moment and
        // counts as taking no time.
        trace->markScanStarted (now);
        trace->markScanFinished (now, files.size());
        trace->markDedupStarted (now, (int) services.library.getAssetCount());
    }
    trace->logEvent ("begin", "total=" + juce::String (files.size()) + " preFilteredUnsupported="
                                  + juce::String (preFilteredUnsupported));

    auto run = std::make_shared<Run>();
    run->label = label;
    run->target = target;
    run->scanLimitReached = scanLimitReached;
    run->files = files;
    run->parentFolderPath = parentFolderPath;
    run->trace = trace;
    run->tally.unsupported = preFilteredUnsupported;

    // Sorts the files by key before launch. With the paths a, b, c, c, d and a and b already in
    // the library, the duplicate count becomes 2, unique holds c and d, repeats holds 1 and 0, and
    // the status says that 2 files are being imported.
    std::map<juce::String, int> firstIndexOfKey;
    for (const auto& file : files)
    {
        const auto key = MediaLibrary::makeSourcePathKey (file.getFullPathName());
        if (services.library.findAssetBySourcePathKey (key).has_value())
        {
            ++run->tally.duplicate;
            continue;
        }
        if (const auto it = firstIndexOfKey.find (key); it != firstIndexOfKey.end())
        {
            ++run->repeats[(size_t) it->second];
            continue;
        }
        // The index must be taken before the item is appended, since the size at this moment is
        // the place it will get.
        firstIndexOfKey[key] = (int) run->unique.size();
        run->unique.push_back ({ file, parentFolderPath });
        run->repeats.push_back (0);
    }
    trace->markDedupFinished (nowMs(), (int) run->unique.size());

    // Every file was already in the library, so there is no job to start. The assets are still
    // filed in the target folder, so dropping known files on a Library Folder works.
    if (run->unique.empty())
    {
        status (formatImportEndStatus (label, run->tally, false, scanLimitReached));
        lastTally = run->tally;
        maybeShowImportRejections (run->tally);
        fileImportedAssetsIntoLibraryFolder (files, target);
        logLine (trace->formatSummary (nowMs()));
        return;
    }
    launch (run, "Importing " + juce::String ((int) run->unique.size()) + " files...");
}

// Prepares a group run and launches it; scanning waits for the job. The gate is not asked here, so
// callers have to do so first, as importFolderAsGroup and handleLibraryDrop do.
void LibraryImportFlows::runAsyncLibraryImportGroups (std::vector<LibraryImportGroup> groups, const juce::String& label,
                                                      const juce::String& looseParentFolderPath,
                                                      const juce::String& target)
{
    if (! requireOpenLibrary())
        return;
    auto trace = std::make_shared<ImportPerformanceTrace> ("library-import-groups", 0);
    trace->logEvent ("begin", "groups=" + juce::String ((int) groups.size()));
    trace->markDedupStarted (nowMs(), -1);

    auto run = std::make_shared<Run>();
    run->groupMode = true;
    run->label = label;
    run->target = target;
    run->looseParentFolderPath = looseParentFolderPath;
    run->trace = trace;
    for (const auto& asset : services.library.getAssets())
        if (asset.sourcePathKey.isNotEmpty())
            run->snapshot.insert (asset.sourcePathKey);
    // Marked a second time, now with the number of known keys; the first mark had to use -1
    // because the snapshot was not yet taken.
    trace->markDedupStarted (nowMs(), (int) run->snapshot.size());
    for (const auto& group : groups)
        if (group.folder != juce::File() && group.folder.isDirectory() && group.name.isNotEmpty())
            run->groupNames[group.folder.getFullPathName()] = group.name;
    // The groups are moved away here, so the names have to be gathered before this line.
    run->groups = std::move (groups);
    launch (run, "Scanning...");
}

//==============================================================================
namespace
{
// The worker half of a folder-group run before it stages: scans the groups'
// folders, collects the loose files and sorts out the duplicates.
template <typename RunType>
void collectGroupWork (RunType& run, int scanLimit, PackageWorker& worker)
{
    // A found file with the folder it came from, kept until the duplicates are sorted out across
    // all groups.
    struct Item
    {
        juce::File file;
        juce::String folderPath;
    };
    std::vector<Item> items;
    run.trace->markScanStarted (nowMs());
    for (const auto& group : run.groups)
    {
        if (run.cancel->load())
            break;
        // A folder that has vanished since the drop takes the other branch, where its empty file
        // list adds nothing.
        if (group.folder != juce::File() && group.folder.isDirectory())
        {
            // Each folder gets a new scanner, so the limit applies to each folder and not to the
            // whole drop.
            MediaFolderScanner scanner (scanLimit, scanLimit);
            scanner.byteNameLinks = app::pathLinksFolder();
            const auto name = group.folder.getFileName();
            const auto cancel = run.cancel;
            const auto result = scanner.scan (group.folder, group.recursive, [&scanner, &worker, cancel, name] (int, int filesSeen)
            {
                // The scanner does not know the run's cancel flag, so the progress callback passes
                // it on; a cancel takes effect at the next progress call.
                if (cancel->load())
                    scanner.cancelRequested = true;
                worker.setStage ("Scanning \"" + name + "\"... " + juce::String (filesSeen) + " files");
            });
            run.unsupported += result.unsupportedFiles;
            if (result.limitReached)
                run.limitReached = true;
            const auto folderPath = group.folder.getFullPathName();
            juce::String line;
            line << "[library.scan] drop(groups)" << " folder=\"" << folderPath << "\" dirs=" << result.foldersScanned
                 << " filesSeen=" << result.filesSeen << " candidates=" << result.files.size()
                 << " skippedLinks=" << result.skippedLinks;
            if (result.cancelled)
                line << " cancelled=1";
            if (result.limitReached)
                line << " limitReached=1";
            logLine (line);
            const bool named = run.groupNames.count (folderPath) > 0;
            for (const auto& file : result.files)
            {
                // Recorded before duplicates are sorted out. If a folder A and its subfolder B are
                // dropped together, a file in B is found twice and staged once, under the folder
                // that came first, but its key is a member of both and it ends up in both Library
                // Folders.
                if (named)
                    run.groupMembers[folderPath].add (MediaLibrary::makeSourcePathKey (file.getFullPathName()));
                items.push_back ({ file, folderPath });
            }
        }
        else
        {
            for (const auto& file : group.files)
            {
                // Loose files have not been through the scanner, so their type is checked here.
                if (ImportService::isSupportedAudioFile (file))
                    items.push_back ({ file, run.looseParentFolderPath });
                else
                    ++run.unsupported;
            }
        }
    }
    const int n = (int) items.size();
    run.trace->markScanFinished (nowMs(), n);
    run.trace->markDedupSnapshotTaken (nowMs());

    std::map<juce::String, int> firstIndexOfKey;
    for (int b = 0; b < n; ++b)
    {
        if (run.cancel->load())
            break;
        const auto key = MediaLibrary::makeSourcePathKey (items[(size_t) b].file.getFullPathName());
        if (run.snapshot.count (key) > 0)
            ++run.libraryDuplicates;
        else if (const auto it = firstIndexOfKey.find (key); it != firstIndexOfKey.end())
            ++run.repeats[(size_t) it->second];
        else
        {
            firstIndexOfKey[key] = (int) run.unique.size();
            run.unique.push_back ({ items[(size_t) b].file, items[(size_t) b].folderPath });
            run.repeats.push_back (0);
        }
        // Sorting fills the first fifth of the progress: file 10 of 50 gives 10 * 0.2 / 50 = 0.04,
        // and the last file gives 0.2, where staging takes over.
        run.stageFraction.store ((b + 1) * 0.2 / std::max (1, n));
    }
    run.trace->markDedupFinished (nowMs(), (int) run.unique.size());
}
} // namespace

// Shared start of both kinds of run. The job holds the Run by shared pointer and copies the scan
// limit, so it does not reach back into this object.
void LibraryImportFlows::launch (const std::shared_ptr<Run>& run, const juce::String& operationText)
{
    driver.arm (*run);
    current = run;
    auto& library = services.library;
    auto& worker = services.gate.worker;
    auto job = [run, &library, &worker, limit = scanLimit]
    {
        // Must come before staging, since a group run's unique list is empty until the groups have
        // been scanned.
        if (run->groupMode)
            collectGroupWork (*run, limit, worker);
        const bool groupMode = run->groupMode;
        StagedImportDriver::stageInto (library, worker, *run, run->unique, [groupMode] (int done, int total)
        {
            // A group run maps staging onto 0.2 to 1.0: 5 of 20 gives 5 * 0.8 / 20 + 0.2 = 0.4. A
            // file run uses the whole range, so the same 5 of 20 gives 0.25.
            return groupMode ? done * 0.8 / std::max (1, total) + 0.2 : (double) done / (double) std::max (1, total);
        });
    };
    driver.launch (run, "Importing Media", operationText, std::move (job),
                   [this] (StagedImportRun& r) { commitTurn (static_cast<Run&> (r)); });
}

// One turn of the run: it commits a batch of staged files, counts them, and moves on to completion
// only when endTurn says the run is over. Until then it returns and waits to be called again.
void LibraryImportFlows::commitTurn (Run& run)
{
    if (! driver.beginTurn (run))
        return;
    ImportPerformanceTrace::TurnScope turn (run.trace, run.flowLabel());
    driver.commitBatch (run, [&run] (int index, const StagedCommit& commit)
    {
        // Files that shared a key were never staged themselves, so their number is passed along
        // with the one that was.
        countStagedCommit (run.tally, commit, run.repeatOf (index));
        if (run.groupMode && commit.outcome == StagedCommit::imported)
            run.importedIds.add (commit.assetId);
    });
    // The repeats list is as long as the unique list, so its size is the number of items to
    // commit.
    if (! driver.endTurn (run, (int) run.repeats.size()))
        return;
    // Closes the turn's scope early, so that filing and reporting are not part of it.
    turn.finish();
    if (run.groupMode)
        completeGroupRun (run);
    else
        completeFileRun (run);
}

void LibraryImportFlows::completeFileRun (Run& run)
{
    driver.closeBadge (run);
    StagedImportDriver::listRefusedInStagedOrder (run, run.tally.failedFiles);
    // An aborted staging counts as one failure but adds no path to the failed files, so on its own
    // it does not open the rejection dialog.
    if (run.stagingAborted.load())
        ++run.tally.failed;
    const bool canceled = run.cancel->load();
    // Also done after a cancel: whatever of the list is in the library by now, new or known
    // before, is filed.
    fileImportedAssetsIntoLibraryFolder (run.files, run.target);
    juce::String line;
    // Items staging or committing did not get to: 10 unique with 7 processed gives 3. The maximum
    // keeps the figure from going below 0.
    line << "[library.import] " << run.label << " async " << describeImportTally (run.tally)
         << " not_reached=" << std::max (0, (int) run.unique.size() - run.processed);
    reportEnd (run, line, canceled, run.scanLimitReached);
}

void LibraryImportFlows::completeGroupRun (Run& run)
{
    driver.closeBadge (run);
    auto& t = run.tally;
    StagedImportDriver::listRefusedInStagedOrder (run, t.failedFiles);
    // These come on top of the duplicates counted during the turns.
    t.duplicate += run.libraryDuplicates.load();
    t.unsupported += run.unsupported.load();
    if (run.stagingAborted.load())
        ++t.failed;

    // std::map keeps the folder paths in byte order.
    for (const auto& [folderPath, name] : run.groupNames)
    {
        const auto members = run.groupMembers.find (folderPath);
        if (members == run.groupMembers.end() || members->second.isEmpty())
            continue;
        juce::StringArray ids;
        // Keys are looked up only now, after the commits, when new files have their assets. Keys
        // without one, such as refused files, are passed over, and an asset is listed once.
        for (const auto& key : members->second)
            if (const auto asset = services.library.findAssetBySourcePathKey (key))
                ids.addIfNotAlreadyThere (asset->id);
        // Checked before the folder is created, so that a folder without any imported media leaves
        // no empty Library Folder behind.
        if (ids.isEmpty())
            continue;
        if (const auto folderId = services.library.createUniqueLibraryFolder (name); folderId.isNotEmpty())
            services.library.addToLibraryFolder (folderId, ids);
    }
    if (run.target.isNotEmpty() && ! run.importedIds.isEmpty())
        services.library.addToLibraryFolder (run.target, run.importedIds);

    juce::String line;
    line << "[library.import] " << run.label << " async(groups) " << describeImportTally (t);
    reportEnd (run, line, run.cancel->load(), run.limitReached.load());
}

// The common end of both runs. endRun comes last, after everything that still reads the run.
void LibraryImportFlows::reportEnd (Run& run, juce::String logText, bool canceled, bool scanLimitReached)
{
    if (canceled)
        logText << " canceled=1";
    if (scanLimitReached)
        logText << " limitReached=1";
    logLine (logText);
    status (formatImportEndStatus (run.label, run.tally, canceled, scanLimitReached));
    // Keeps the result of the latest run that ended, including those settled without a job.
    lastTally = run.tally;
    maybeShowImportRejections (run.tally);
    driver.endRun (run);
}


// Finds the assets by the files' keys instead of by import result, so files that were already in
// the library are filed too. Files with no asset are skipped.
void LibraryImportFlows::fileImportedAssetsIntoLibraryFolder (const juce::Array<juce::File>& files,
                                                              const juce::String& target)
{
    if (target.isEmpty() || files.isEmpty() || ! services.library.isOpen())
        return;
    juce::StringArray ids;
    for (const auto& file : files)
        if (const auto asset = services.library.findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (file.getFullPathName())))
            ids.add (asset->id);
    if (ids.isEmpty())
        return;
    const int added = services.library.addToLibraryFolder (target, ids);
    // The second number counts list entries: a file listed twice is resolved twice.
    logLine ("[library.import] drop -> Library Folder " + target + " added=" + juce::String (added) + " of "
             + juce::String (ids.size()) + " resolved");
}

//==============================================================================
void LibraryImportFlows::maybeShowImportRejections (const LibraryImportTally& tally)
{
    // Goes by the listed paths, not by the failure count, because the review needs paths to show.
    const int n = tally.failedFiles.size();
    if (n == 0)
        return;
    const auto message = formatImportRejectionsMessage (n, localDateText (juce::Time::getCurrentTime()));
    std::vector<CustomConfirmDialog::Button> buttons;
    buttons.push_back ({ "Check now", FooterButton::primary });
    buttons.push_back ({ "OK, later", FooterButton::secondary });
    // The answer comes later, so the paths are copied into the callback. Choice 0 is the first
    // button, "Check now"; changing the button order would change its meaning.
    services.messageBoxes->ask (dialogParent(), CustomConfirmDialog::warning, "Some media couldn't be imported",
                                message, std::move (buttons),
                                [safe = juce::WeakReference<LibraryImportFlows> (this), failed = tally.failedFiles] (int chosen)
                                {
                                    if (auto* self = safe.get(); self != nullptr && chosen == 0)
                                        self->showRejectedMediaReview (failed);
                                });
}

void LibraryImportFlows::showRejectedMediaReview (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return;
    std::vector<RejectedMediaEntry> entries;
    for (const auto& path : paths)
        entries.push_back ({ platform::lastPathPart (path), path });
    const auto badMedia = services.library.getUploadsDirectory().getChildFile ("bad media");
    // The day's folder is fixed when the review opens, so the button keeps pointing to it past
    // midnight.
    const auto dated = badMedia.getChildFile (localDateText (juce::Time::getCurrentTime()));

    auto review = std::make_unique<RejectedMediaReviewComponent> (std::move (entries));
    applyThemeColoursToTree (*review);
    if (callbacks.attachWindowShortcuts)
        callbacks.attachWindowShortcuts (*review);
    juce::Component::SafePointer<juce::Component> reviewWindow (review.get());
    // The window may be closed in the meantime, hence the safe pointer. Whether the day's folder
    // exists is checked at each click, with the folder above it as the fallback; if neither exists
    // nothing opens.
    review->onOpenFolder = [badMedia, dated, open = callbacks.openFolder, reviewWindow]
    {
        const auto folder = dated.isDirectory() ? dated : badMedia;
        if (folder.isDirectory())
            showFolderOrSaySo (folder, reviewWindow.getComponent(), "Open Folder", open);
    };
    review->onReimport = [safe = juce::WeakReference<LibraryImportFlows> (this)] (const std::vector<RejectedMediaEntry>& selected)
    {
        juce::StringArray chosen;
        for (const auto& entry : selected)
            chosen.add (entry.path);
        // Chosen files go back in as a drop without folder or target, so they pass the same
        // library and gate checks as any other import.
        if (auto* self = safe.get(); self != nullptr && ! chosen.isEmpty())
            self->handleLibraryDrop (chosen, {}, {});
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Media that couldn't be imported";
    options.dialogBackgroundColour = currentTheme().colour (ThemeColourIndex::dialogBackground);
    // The dialog owns the component from here and the local pointer is empty, so the handlers have
    // to be set before this line.
    options.content.setOwned (review.release());
    options.componentToCentreAround = dialogParent();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

//==============================================================================
void LibraryImportFlows::refreshFolderInMediaLibrary (const juce::String& path)
{
    maintenance.refreshFolderInMediaLibrary (path);
}

void LibraryImportFlows::refreshWatchedFolder (const juce::String& path)
{
    maintenance.refreshWatchedFolder (path);
}

void LibraryImportFlows::removeFolderFromMediaLibrary (const juce::String& path)
{
    maintenance.removeFolderFromMediaLibrary (path);
}

void LibraryImportFlows::findAssetsInUse (const juce::StringArray& assetIds,
                                          std::function<void (const AssetsInUse&)> onChecked)
{
    maintenance.findAssetsInUse (assetIds, std::move (onChecked));
}

} // namespace tarvelo
