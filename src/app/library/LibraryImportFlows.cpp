#include "app/library/LibraryImportFlows.h"

#include "app/support/MessageBoxes.h"
#include "app/support/SerialJobThread.h"
#include "library/BoundedStagedImportQueue.h"
#include "library/ImportCommitStep.h"
#include "library/ImportService.h"
#include "library/MediaFolderScanner.h"
#include "library/MediaLibrary.h"
#include "library/StorageCleanup.h"
#include "library/WatchedFolders.h"
#include "library/views/RejectedMediaReviewComponent.h"
#include "model/SetModel.h"
#include "platform/FileChoosers.h"
#include "platform/FolderLauncher.h"
#include "settings/AppSettingsStore.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetsRegistry.h"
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

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String plural (int n, const char* singular, const char* pluralText)
{
    return juce::String (n) + (n == 1 ? singular : pluralText);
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
    if (kind != ChooserKind::folder)
        request.patterns = LibraryImportFlows::audioPatterns;
    return request;
}
} // namespace

//==============================================================================
juce::String formatImportSummary (const juce::String& label, const LibraryImportTally& tally)
{
    juce::StringArray parts;
    const auto part = [&parts] (int count, const char* word)
    {
        if (count > 0)
            parts.add (juce::String (count) + word);
    };
    part (tally.imported, " imported");
    part (tally.duplicate, " duplicate");
    part (tally.unsupported, " unsupported");
    part (tally.inaccessible, " inaccessible");
    part (tally.failed, " failed");
    return label + ": " + (parts.isEmpty() ? juce::String ("nothing imported") : parts.joinIntoString (", "));
}

juce::String localDateText (juce::Time time)
{
    return juce::String::formatted ("%04d-%02d-%02d", time.getYear(), time.getMonth() + 1, time.getDayOfMonth());
}

juce::String formatImportRejectionsMessage (int count, const juce::String& date)
{
    juce::String text;
    text << count << (count == 1 ? " file couldn't be imported" : " files couldn't be imported")
         << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 Tarvelo couldn't read or analyse the audio. A copy of "
                                                  "each was set aside in your uploads \"bad media\" folder (dated "))
         << date << ")." << "\n\n"
         << "Choose Check now to review them and re-import once fixed.";
    return text;
}

juce::String formatMissingFilesDialogText (const std::vector<MissingSourceAsset>& missing)
{
    const int m = (int) missing.size();
    juce::String text;
    text << m << " missing source file" << (m >= 2 ? "s" : "") << ":\n\n";
    for (int i = 0; i < std::min (8, m); ++i)
        text << "  - " << missing[(size_t) i].title << "\n";
    if (m > 8)
        text << "  ... and " << (m - 8) << " more";
    return text;
}

juce::String formatRemoveFolderMessage (const juce::String& folderName, int assetCount, bool deleteCopies)
{
    juce::String text;
    text << "Remove the \"" << folderName << "\" folder (" << assetCount << " file" << (assetCount == 1 ? "" : "s")
         << ") from the Media Library?\n\nThe original audio files on your disk will not be touched.";
    if (deleteCopies)
        text << "\n\nThe Tarvelo-owned copies of these files will also be deleted (per the Media Library setting).";
    else
        text << "\n\nThe Tarvelo-owned copies will stay on disk so you can recover by re-importing the folder.";
    return text;
}

//==============================================================================
// What one run shares between its job, the stage workers and its commit
// turns. Whatever is still queued when it goes is removed from disk.
struct LibraryImportFlows::Run
{
    bool groupMode = false;
    juce::String label;
    juce::String target;
    bool scanLimitReached = false; // file run: the caller's scan stopped at its limit
    std::int64_t generation = 0;

    // File run: the caller's list, and what is staged of it.
    juce::Array<juce::File> files;
    juce::String parentFolderPath;
    // Unique items and how many further files shared each one's key; for a
    // group run written by the job before it stages anything.
    std::vector<ImportStageWorkItem> unique;
    std::vector<int> repeats;

    // Group run.
    std::vector<LibraryImportGroup> groups;
    juce::String looseParentFolderPath;
    std::set<juce::String> snapshot;
    std::map<juce::String, juce::String> groupNames;
    std::map<juce::String, juce::StringArray> groupMembers;
    std::atomic<int> libraryDuplicates { 0 };
    std::atomic<int> unsupported { 0 };
    std::atomic<bool> limitReached { false };
    juce::StringArray importedIds;

    LibraryImportTally tally;
    int processed = 0;
    std::atomic<bool> callbackFailure { false };
    bool finished = false;

    ImportGate::CancelFlag cancel;
    std::shared_ptr<ImportDeliveryState> delivery;
    std::shared_ptr<ImportCommitStep> step;
    std::shared_ptr<ImportPerformanceTrace> trace;
    BoundedStagedImportQueue queue { queueCapacity };
    SharedProgress progress = std::make_shared<std::atomic<double>> (0.0);
    std::atomic<double> stageFraction { 0.0 };

    ~Run() { queue.cancelAndDrain(); }

    const char* flowLabel() const { return groupMode ? "flow=library-import-groups" : "flow=library-import"; }
    int repeatOf (int index) const
    {
        return index >= 0 && index < (int) repeats.size() ? repeats[(size_t) index] : 0;
    }
};

//==============================================================================
LibraryImportFlows::LibraryImportFlows (Services s, Callbacks c) : services (s), callbacks (std::move (c))
{
}

LibraryImportFlows::~LibraryImportFlows()
{
    // A Set file read still running finishes; its answer finds no one.
    setFileReader.reset();
    if (current != nullptr && current->delivery != nullptr)
        current->delivery->abandon();
    current.reset();
}

void LibraryImportFlows::status (const juce::String& text)
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

juce::Component* LibraryImportFlows::dialogParent() const
{
    return callbacks.dialogParent ? callbacks.dialogParent() : nullptr;
}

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

void LibraryImportFlows::chooseLibraryFolder()
{
    const auto request = libraryChooserRequest ("Add folder to library", ChooserKind::folder);
    services.fileChoosers->choose (request, [safe = juce::WeakReference<LibraryImportFlows> (this)] (const juce::File& folder)
    {
        auto* self = safe.get();
        if (self == nullptr || ! folder.isDirectory())
            return;
        if (self->services.watchedFolders.addFolder (folder) < 0)
            return;
        self->status ("Added " + folder.getFileName() + " to library");
        auto details = std::make_unique<juce::DynamicObject>();
        details->setProperty ("folder_path", folder.getFullPathName());
        details->setProperty ("folder_name", folder.getFileName());
        details->setProperty ("setting_scope", "set");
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
        const auto assetId = self->services.library.importFile (file, {});
        if (assetId.isNotEmpty())
            self->status ("MediaLibrary imported " + assetId + " (" + file.getFileName() + ")");
        else
            self->status ("MediaLibrary import failed: " + self->services.library.getLastError());
    });
}

void LibraryImportFlows::importFolderAsGroup (const juce::File& folder, bool recursive, const juce::String& sourceWord)
{
    const auto source = sourceWord == "watched-refresh" ? ImportBusySource::watchedRefresh : ImportBusySource::addFolder;
    if (services.gate.denyImportIfBusy (source, 1, *services.messageBoxes))
        return;
    std::vector<LibraryImportGroup> groups;
    groups.push_back ({ folder, recursive, {}, {} });
    runAsyncLibraryImportGroups (std::move (groups), sourceWord, {}, {});
}

void LibraryImportFlows::handleLibraryDrop (const juce::StringArray& paths, const juce::String& folderPath,
                                            const juce::String& libraryFolderId)
{
    if (! requireOpenLibrary())
        return;
    if (services.gate.denyImportIfBusy (ImportBusySource::library, paths.size(), *services.messageBoxes))
        return;
    juce::Array<juce::File> folders, files;
    for (const auto& path : paths)
    {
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
    if (! files.isEmpty())
        groups.push_back ({ juce::File(), true, files, {} });
    runAsyncLibraryImportGroups (std::move (groups), "Library drop", folderPath,
                                 folders.isEmpty() ? libraryFolderId : juce::String());
}

//==============================================================================
void LibraryImportFlows::runAsyncLibraryImport (const juce::Array<juce::File>& files, const juce::String& parentFolderPath,
                                                const juce::String& label, int preFilteredUnsupported,
                                                bool scanLimitReached, const juce::String& target)
{
    const juce::String scanSuffix = scanLimitReached ? " - scan limit reached" : "";
    if (services.gate.denyImportIfBusy (ImportBusySource::library, files.size(), *services.messageBoxes))
        return;

    if (files.isEmpty())
    {
        LibraryImportTally tally;
        tally.unsupported = preFilteredUnsupported;
        logLine ("[library.import] " + label + " sync imported=0 duplicate=0 unsupported="
                 + juce::String (tally.unsupported) + " inaccessible=0 failed=0"
                 + (scanLimitReached ? " limitReached=1" : ""));
        status (formatImportSummary (label, tally) + scanSuffix);
        lastTally = tally;
        maybeShowImportRejections (tally);
        fileImportedAssetsIntoLibraryFolder (files, target);
        return;
    }

    auto trace = std::make_shared<ImportPerformanceTrace> ("library-import", files.size());
    {
        const auto now = nowMs();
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
        firstIndexOfKey[key] = (int) run->unique.size();
        run->unique.push_back ({ file, parentFolderPath });
        run->repeats.push_back (0);
    }
    trace->markDedupFinished (nowMs(), (int) run->unique.size());

    if (run->unique.empty())
    {
        status (formatImportSummary (label, run->tally) + scanSuffix);
        lastTally = run->tally;
        maybeShowImportRejections (run->tally);
        fileImportedAssetsIntoLibraryFolder (files, target);
        logLine (trace->formatSummary (nowMs()));
        return;
    }
    launch (run, "Importing " + juce::String ((int) run->unique.size()) + " files...");
}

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
    trace->markDedupStarted (nowMs(), (int) run->snapshot.size());
    for (const auto& group : groups)
        if (group.folder != juce::File() && group.folder.isDirectory() && group.name.isNotEmpty())
            run->groupNames[group.folder.getFullPathName()] = group.name;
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
        if (group.folder != juce::File() && group.folder.isDirectory())
        {
            MediaFolderScanner scanner (scanLimit, scanLimit);
            const auto name = group.folder.getFileName();
            const auto cancel = run.cancel;
            const auto result = scanner.scan (group.folder, group.recursive, [&scanner, &worker, cancel, name] (int, int filesSeen)
            {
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
                if (named)
                    run.groupMembers[folderPath].add (MediaLibrary::makeSourcePathKey (file.getFullPathName()));
                items.push_back ({ file, folderPath });
            }
        }
        else
        {
            for (const auto& file : group.files)
            {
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
        run.stageFraction.store ((b + 1) * 0.2 / std::max (1, n));
    }
    run.trace->markDedupFinished (nowMs(), (int) run.unique.size());
}
} // namespace

void LibraryImportFlows::launch (const std::shared_ptr<Run>& run, const juce::String& operationText)
{
    auto& gate = services.gate;
    run->generation = gate.getGeneration();
    gate.beginRun();
    run->cancel = gate.getCancelFlag();
    run->delivery = gate.getDelivery();
    current = run;

    const std::weak_ptr<Run> weakRun = run;
    run->step = std::make_shared<ImportCommitStep> (run->delivery, [safe = juce::WeakReference<LibraryImportFlows> (this), weakRun]
    {
        auto r = weakRun.lock();
        auto* self = safe.get();
        if (r == nullptr)
            return;
        if (self == nullptr)
        {
            r->delivery->deliver();
            return;
        }
        self->commitTurn (*r);
    });

    services.badge.begin ("Importing Media");
    services.badge.setProgressSource (run->progress, 0.0);
    gate.showImportCancelChip (services.badge, callbacks.showStatusMessage);

    const auto delivery = run->delivery;
    delivery->setCompletion ([safe = juce::WeakReference<LibraryImportFlows> (this), weakRun, delivery]
    {
        if (auto r = weakRun.lock())
        {
            r->cancel->store (true);
            r->queue.cancelAndDrain();
        }
        if (auto* self = safe.get())
            self->services.gate.postBadgeCleanUp (self->services.badge, delivery);
    });

    const juce::Component::SafePointer<ImportProgressBadge> safeBadge (&services.badge);
    auto onStage = [safeBadge, weakRun] (const juce::String& text)
    {
        auto r = weakRun.lock();
        auto* badge = safeBadge.getComponent();
        if (r == nullptr || badge == nullptr)
            return;
        r->progress->store (blendImportProgress (r->progress->load(), r->stageFraction.load(), 0, 1));
        badge->detail = text;
        badge->repaint();
    };

    auto& library = services.library;
    auto& worker = gate.worker;
    auto job = [run, &library, &worker, limit = scanLimit]
    {
        if (run->groupMode)
            collectGroupWork (*run, limit, worker);
        const bool groupMode = run->groupMode;
        const auto progress = [&run, &worker, groupMode] (int done, int total, const juce::File& file)
        {
            run->stageFraction.store (groupMode ? done * 0.8 / std::max (1, total) + 0.2
                                                : (double) done / (double) std::max (1, total));
            worker.setStage ("Importing " + juce::String (done) + "/" + juce::String (total) + " - " + file.getFileName());
        };
        const auto stats = stageMediaImportsParallel (library, run->unique, CancelToken (run->cancel), run->queue,
                                                      [&run] { run->step->schedule(); }, progress, run->trace);
        run->callbackFailure = stats.callbackFailed;
        run->queue.close();
        run->step->schedule();
    };

    const bool started = worker.start (
        operationText, onStage, job,
        [weakRun]
        {
            if (auto r = weakRun.lock(); r != nullptr && r->delivery->isArmed())
                r->step->schedule();
        },
        [cancel = run->cancel] { cancel->store (true); },
        [cancel = run->cancel, delivery]
        {
            cancel->store (true);
            delivery->deliver();
        });
    if (! started)
    {
        delivery->deliver();
        ImportGate::hideImportCancelChip (services.badge);
        services.badge.finish();
        status (run->label + ": import worker could not start.");
    }
}

void LibraryImportFlows::endForChangedTarget (Run& run)
{
    run.delivery->deliver();
    ImportGate::hideImportCancelChip (services.badge);
    services.badge.finish();
    status (run.label + ": import canceled - library/Set changed.");
}

void LibraryImportFlows::commitTurn (Run& run)
{
    if (run.finished)
        return;
    if (services.gate.getGeneration() != run.generation || ! services.library.isOpen())
    {
        endForChangedTarget (run);
        return;
    }
    ImportPerformanceTrace::TurnScope turn (run.trace, run.flowLabel());
    for (auto& item : run.queue.popBatch (commitsPerTurn))
    {
        ++run.processed;
        const int r = run.repeatOf (item.index);
        auto& staged = item.staged;
        if (! staged.ok)
        {
            run.tally.inaccessible += r + 1;
            staged.discard();
        }
        else if (services.library.findAssetBySourcePathKey (staged.sourcePathKey).has_value())
        {
            run.tally.duplicate += r + 1;
            staged.discard();
        }
        else if (const auto id = services.library.commitStagedImport (staged); id.isNotEmpty())
        {
            ++run.tally.imported;
            run.tally.duplicate += r;
            if (run.groupMode)
                run.importedIds.add (id);
        }
        else
        {
            run.tally.failed += r + 1;
            run.tally.failedFiles.add (staged.originalSourcePath);
            staged.discard();
        }
    }
    run.progress->store (blendImportProgress (run.progress->load(), run.stageFraction.load(), run.processed,
                                              (int) run.repeats.size()));
    // "Closed and empty" in one read: an item pushed after this turn's
    // batch was taken schedules a turn of its own.
    if (run.queue.isDrained())
    {
        run.finished = true;
        turn.finish();
        if (run.groupMode)
            completeGroupRun (run);
        else
            completeFileRun (run);
        return;
    }
    if (! run.queue.isEmpty())
        run.step->schedule();
}

void LibraryImportFlows::completeFileRun (Run& run)
{
    run.progress->store (1.0);
    ImportGate::hideImportCancelChip (services.badge);
    services.badge.finish();
    if (run.callbackFailure.load())
        ++run.tally.failed;
    const bool canceled = run.cancel->load();
    fileImportedAssetsIntoLibraryFolder (run.files, run.target);
    const auto& t = run.tally;
    juce::String line;
    line << "[library.import] " << run.label << " async imported=" << t.imported << " duplicate=" << t.duplicate
         << " unsupported=" << t.unsupported << " inaccessible=" << t.inaccessible << " failed=" << t.failed
         << " not_reached=" << std::max (0, (int) run.unique.size() - run.processed);
    if (canceled)
        line << " canceled=1";
    if (run.scanLimitReached)
        line << " limitReached=1";
    logLine (line);
    status (formatImportSummary (run.label, t) + (canceled ? " - canceled" : "")
            + (run.scanLimitReached ? " - scan limit reached" : ""));
    lastTally = t;
    maybeShowImportRejections (t);
    logLine (run.trace->formatSummary (nowMs()));
    run.delivery->abandon();
}

void LibraryImportFlows::completeGroupRun (Run& run)
{
    run.progress->store (1.0);
    ImportGate::hideImportCancelChip (services.badge);
    services.badge.finish();
    auto& t = run.tally;
    t.duplicate += run.libraryDuplicates.load();
    t.unsupported += run.unsupported.load();
    if (run.callbackFailure.load())
        ++t.failed;

    // std::map keeps the folder paths in byte order.
    for (const auto& [folderPath, name] : run.groupNames)
    {
        const auto members = run.groupMembers.find (folderPath);
        if (members == run.groupMembers.end() || members->second.isEmpty())
            continue;
        juce::StringArray ids;
        for (const auto& key : members->second)
            if (const auto asset = services.library.findAssetBySourcePathKey (key))
                ids.addIfNotAlreadyThere (asset->id);
        if (ids.isEmpty())
            continue;
        if (const auto folderId = services.library.createUniqueLibraryFolder (name); folderId.isNotEmpty())
            services.library.addToLibraryFolder (folderId, ids);
    }
    if (run.target.isNotEmpty() && ! run.importedIds.isEmpty())
        services.library.addToLibraryFolder (run.target, run.importedIds);

    const bool canceled = run.cancel->load();
    const bool limit = run.limitReached.load();
    juce::String line;
    line << "[library.import] " << run.label << " async(groups) imported=" << t.imported << " duplicate=" << t.duplicate
         << " unsupported=" << t.unsupported << " inaccessible=" << t.inaccessible << " failed=" << t.failed;
    if (canceled)
        line << " canceled=1";
    if (limit)
        line << " limitReached=1";
    logLine (line);
    status (formatImportSummary (run.label, t) + (canceled ? " - canceled" : "") + (limit ? " - scan limit reached" : ""));
    lastTally = t;
    maybeShowImportRejections (t);
    logLine (run.trace->formatSummary (nowMs()));
    run.delivery->abandon();
}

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
    logLine ("[library.import] drop -> Library Folder " + target + " added=" + juce::String (added) + " of "
             + juce::String (ids.size()) + " resolved");
}

//==============================================================================
void LibraryImportFlows::maybeShowImportRejections (const LibraryImportTally& tally)
{
    const int n = tally.failedFiles.size();
    if (n == 0)
        return;
    const auto message = formatImportRejectionsMessage (n, localDateText (juce::Time::getCurrentTime()));
    std::vector<CustomConfirmDialog::Button> buttons;
    buttons.push_back ({ "Check now", FooterButton::primary });
    buttons.push_back ({ "OK, later", FooterButton::secondary });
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
        entries.push_back ({ rejectedMediaFileName (path), path });
    const auto badMedia = services.library.getUploadsDirectory().getChildFile ("bad media");
    const auto dated = badMedia.getChildFile (localDateText (juce::Time::getCurrentTime()));

    auto review = std::make_unique<RejectedMediaReviewComponent> (std::move (entries));
    applyThemeColoursToTree (*review);
    if (callbacks.attachWindowShortcuts)
        callbacks.attachWindowShortcuts (*review);
    review->onOpenFolder = [badMedia, dated, open = callbacks.openFolder]
    {
        const auto folder = dated.isDirectory() ? dated : badMedia;
        if (! folder.isDirectory())
            return;
        if (open)
            open (folder);
        else
            platform::revealFolderInFileManager (folder);
    };
    review->onReimport = [safe = juce::WeakReference<LibraryImportFlows> (this)] (const std::vector<RejectedMediaEntry>& selected)
    {
        juce::StringArray chosen;
        for (const auto& entry : selected)
            chosen.add (entry.path);
        if (auto* self = safe.get(); self != nullptr && ! chosen.isEmpty())
            self->handleLibraryDrop (chosen, {}, {});
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Media that couldn't be imported";
    options.dialogBackgroundColour = currentTheme().colour (ThemeColourIndex::dialogBackground);
    options.content.setOwned (review.release());
    options.componentToCentreAround = dialogParent();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

//==============================================================================
juce::String formatRemovalRefusal (bool registryListed, const juce::StringArray& unreadableSetFiles)
{
    if (! registryListed)
        return "Nothing removed: the Sets list could not be read, so it is unknown which media the Sets play.";
    if (unreadableSetFiles.isEmpty())
        return {};
    if (unreadableSetFiles.size() == 1)
        return "Nothing removed: the Set " + unreadableSetFiles[0].quoted()
               + " could not be read, so it is unknown which media it plays.";
    juce::StringArray quoted;
    for (const auto& path : unreadableSetFiles)
        quoted.add (path.quoted());
    return "Nothing removed: " + juce::String (unreadableSetFiles.size()) + " Sets could not be read ("
           + quoted.joinIntoString (", ") + "), so it is unknown which media they play.";
}

void LibraryImportFlows::findAssetsInUse (const juce::StringArray& assetIds,
                                          std::function<void (const AssetsInUse&)> onChecked)
{
    // What the message thread owns is taken here: the open Set's pads, the
    // library's records and the Sets list. The Set files are read on the
    // reader thread.
    struct Candidate
    {
        juce::String id;
        juce::StringArray paths;
        bool inUse = false;
    };
    std::set<juce::String> openSetIds, openSetPaths;
    for (const auto& cart : services.model.carts)
        if (cart != nullptr)
        {
            if (cart->mediaAssetId.isNotEmpty())
                openSetIds.insert (cart->mediaAssetId);
            if (cart->filePath.isNotEmpty())
                openSetPaths.insert (normaliseStoragePath (cart->filePath));
        }
    std::vector<Candidate> candidates;
    for (const auto& id : assetIds)
    {
        Candidate c;
        c.id = id;
        services.library.getVariantPaths (id, c.paths);
        c.inUse = openSetIds.count (id) > 0 || services.library.isAssetInDeckQueue (id)
                  || ! services.library.getSetsUsingAsset (id).empty();
        for (const auto& path : c.paths)
            c.inUse = c.inUse || openSetPaths.count (normaliseStoragePath (path)) > 0;
        candidates.push_back (std::move (c));
    }
    auto listing = services.setsRegistry.listAllChecked();
    std::vector<juce::File> setFiles;
    for (const auto& entry : listing.entries)
        setFiles.push_back (entry.file);

    if (setFileReader == nullptr)
        setFileReader = std::make_unique<SerialJobThread> ("Tarvelo Set usage check");
    setFileReader->post (
        [safe = juce::WeakReference<LibraryImportFlows> (this), candidates = std::move (candidates),
         setFiles = std::move (setFiles), listed = listing.complete, onChecked = std::move (onChecked)]() mutable
        {
            const auto sets = readSetFileMediaUse (setFiles);
            AssetsInUse result;
            result.refusal = formatRemovalRefusal (listed, sets.unreadable);
            for (const auto& c : candidates)
                if (c.inUse || sets.uses (c.id, c.paths))
                    result.ids.add (c.id);
            if (! listed)
                logLine ("[library.remove] refused reason=sets-list-unreadable");
            for (const auto& path : sets.unreadable)
                logLine ("[library.remove] refused reason=set-unreadable path=" + path.quoted());
            juce::MessageManager::callAsync (
                [safe, result = std::move (result), onChecked = std::move (onChecked)]
                {
                    if (safe.get() != nullptr && onChecked)
                        onChecked (result);
                });
        });
}

void LibraryImportFlows::refreshFolderInMediaLibrary (const juce::String& path)
{
    if (! requireOpenLibrary())
        return;
    const juce::File folder (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (folder == juce::File() || ! folder.isDirectory())
    {
        status ("Folder no longer exists: " + path);
        return;
    }
    auto& gate = services.gate;
    if (gate.denyImportIfBusy (ImportBusySource::addFolder, 1, *services.messageBoxes))
        return;
    gate.beginRun();
    const auto cancel = gate.getCancelFlag();
    const auto delivery = gate.getDelivery();
    auto added = std::make_shared<std::atomic<int>> (0);
    services.badge.begin ("Refreshing " + folder.getFileName());
    gate.showImportCancelChip (services.badge, callbacks.showStatusMessage);
    const juce::Component::SafePointer<ImportProgressBadge> safeBadge (&services.badge);
    auto& library = services.library;
    const bool started = gate.worker.start (
        "Importing new files...",
        [safeBadge] (const juce::String& text)
        {
            if (auto* badge = safeBadge.getComponent())
            {
                badge->detail = text;
                badge->repaint();
            }
        },
        [&library, folder, cancel, added] { *added = library.importFolder (folder, [cancel] { return cancel->load(); }).added; },
        [safe = juce::WeakReference<LibraryImportFlows> (this), path, folder, added, delivery]
        {
            auto* self = safe.get();
            if (self == nullptr || ! delivery->abandon())
                return;
            ImportGate::hideImportCancelChip (self->services.badge);
            self->services.badge.finish();

            std::vector<MissingSourceAsset> missing;
            for (const auto& asset : self->services.library.getAssets())
                if (asset.parentFolderPath == path && asset.originalSourcePath.isNotEmpty()
                    && ! juce::File (asset.originalSourcePath).existsAsFile())
                    missing.push_back ({ asset.id, asset.title });
            const int a = added->load();
            const auto t = "Refreshed " + folder.getFileName() + ": " + juce::String (a) + " new file" + (a == 1 ? "" : "s");
            if (missing.empty())
            {
                self->status (t + " (duplicates skipped, none missing)");
                return;
            }
            self->status (t + ", " + juce::String ((int) missing.size()) + " missing on disk");
            std::vector<CustomConfirmDialog::Button> buttons;
            buttons.push_back ({ "Remove + delete copies", {} });
            buttons.push_back ({ "Remove (keep copies)", {} });
            buttons.push_back ({ "Cancel", {} });
            self->services.messageBoxes->ask (self->dialogParent(), CustomConfirmDialog::warning, "Missing files detected",
                                              formatMissingFilesDialogText (missing), std::move (buttons),
                                              [safe, missing] (int choice)
                                              {
                                                  if (auto* s = safe.get())
                                                      s->onMissingFilesChoice (choice, missing);
                                              });
        },
        [cancel] { cancel->store (true); },
        [cancel, delivery]
        {
            cancel->store (true);
            delivery->deliver();
        });
    if (! started)
    {
        delivery->deliver();
        ImportGate::hideImportCancelChip (services.badge);
        services.badge.finish();
        status (folder.getFileName() + ": import worker could not start.");
    }
}

void LibraryImportFlows::onMissingFilesChoice (int choice, const std::vector<MissingSourceAsset>& missing)
{
    if (choice != 0 && choice != 1)
        return;
    juce::StringArray ids;
    for (const auto& m : missing)
        ids.add (m.assetId);
    findAssetsInUse (ids, [safe = juce::WeakReference<LibraryImportFlows> (this), choice, missing] (const AssetsInUse& inUse)
    {
        if (auto* self = safe.get())
            self->removeMissingSourceAssets (choice, missing, inUse);
    });
}

void LibraryImportFlows::removeMissingSourceAssets (int choice, const std::vector<MissingSourceAsset>& missing,
                                                    const AssetsInUse& inUse)
{
    if (inUse.refusal.isNotEmpty())
    {
        status (inUse.refusal);
        return;
    }
    int removed = 0;
    for (const auto& m : missing)
        if (! inUse.ids.contains (m.assetId) && services.library.deleteAsset (m.assetId, choice == 0))
            ++removed;
    juce::String text;
    text << "Cleaned up " << removed << " missing-source asset" << (removed == 1 ? "" : "s")
         << (choice == 0 ? " (copies deleted)" : " (copies kept on disk)");
    if (! inUse.ids.isEmpty())
        text << ", " << inUse.ids.size() << " kept (in use)";
    status (text);
}

void LibraryImportFlows::refreshWatchedFolder (const juce::String& path)
{
    if (! requireOpenLibrary())
        return;
    const auto& folders = services.watchedFolders.getFolders();
    int index = -1;
    for (int i = 0; i < (int) folders.size(); ++i)
        if (folders[(size_t) i].folder.getFullPathName() == path)
        {
            index = i;
            break;
        }
    if (index < 0)
    {
        status ("Unknown watched folder: " + path);
        return;
    }
    const bool recursive = folders[(size_t) index].recursive;
    services.watchedFolders.rescanFolder (index);
    const juce::File folder (path);
    if (folder.isDirectory())
        importFolderAsGroup (folder, recursive, "watched-refresh");
    else
        status ("Watched folder unavailable: " + path);
}

void LibraryImportFlows::removeFolderFromMediaLibrary (const juce::String& path)
{
    if (! requireOpenLibrary())
        return;
    int n = 0;
    for (const auto& asset : services.library.getAssets())
        if (asset.parentFolderPath == path)
            ++n;
    if (n == 0)
    {
        status ("Folder is already empty: " + path);
        return;
    }
    const auto name = path.isNotEmpty() ? rejectedMediaFileName (path) : juce::String ("Standalone");
    const bool deleteCopies = services.settings.getBool (deleteOnRemoveKey, false);
    std::vector<CustomConfirmDialog::Button> buttons;
    buttons.push_back ({ "Remove", {} });
    buttons.push_back ({ "Cancel", {} });
    services.messageBoxes->ask (
        dialogParent(), CustomConfirmDialog::warning, "Remove folder from library?",
        formatRemoveFolderMessage (name, n, deleteCopies), std::move (buttons),
        [safe = juce::WeakReference<LibraryImportFlows> (this), path, name, deleteCopies] (int choice)
        {
            auto* self = safe.get();
            if (self == nullptr || choice != 0)
                return;
            juce::StringArray ids;
            for (const auto& asset : self->services.library.getAssets())
                if (asset.parentFolderPath == path)
                    ids.add (asset.id);
            self->findAssetsInUse (ids, [safe, path, name, deleteCopies, ids] (const AssetsInUse& inUse)
            {
                if (auto* s = safe.get())
                    s->removeCheckedFolderAssets (path, name, deleteCopies, ids, inUse);
            });
        });
}

void LibraryImportFlows::removeCheckedFolderAssets (const juce::String& path, const juce::String& name,
                                                    bool deleteCopies, const juce::StringArray& checkedIds,
                                                    const AssetsInUse& inUse)
{
    if (inUse.refusal.isNotEmpty())
    {
        status (inUse.refusal);
        return;
    }
    auto& library = services.library;
    juce::StringArray nowInFolder;
    for (const auto& asset : library.getAssets())
        if (asset.parentFolderPath == path)
            nowInFolder.add (asset.id);
    int k = 0;
    // The whole folder in one transaction when it still holds exactly the
    // checked assets and none is in use; else only the checked ones that
    // are free (an asset added since was never checked).
    if (inUse.ids.isEmpty() && nowInFolder == checkedIds)
        k = library.removeAssetsUnderFolder (path, deleteCopies);
    else
        for (const auto& id : checkedIds)
            if (! inUse.ids.contains (id) && library.deleteAsset (id, deleteCopies))
                ++k;
    juce::String text;
    text << "Removed " << k << " asset" << (k == 1 ? "" : "s") << " from \"" << name << "\""
         << (deleteCopies ? " (copies deleted)" : " (copies kept)");
    if (! inUse.ids.isEmpty())
        text << ", " << inUse.ids.size() << " kept (in use)";
    status (text);
}

} // namespace tarvelo
