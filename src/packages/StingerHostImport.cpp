/*
 * Carries a Stinger bank import from the resolved audio files to a finished Bank with cue pads, in
 * three steps: begin checks for room and lists the files, stage copies them on the worker thread,
 * and prepare commits them to the library and builds the pads on the message thread. A status
 * travels through the steps, and each later step does its work only while it is ready. The stage
 * result is shared by the job, its completion and the discard callback, so whichever ends the
 * import can clear what was staged. Committing is the turning point: before it an import is undone
 * by discarding staged files, after it by deleting the created assets.
 */
#include "packages/StingerHostImport.h"

#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "packages/PackageWorker.h"

#include <set>

namespace tarvelo
{

namespace
{
// Must stay the same key that begin passes to collectBsiStingerMediaFiles; otherwise prepare would
// not find the committed id for a button's file.
juce::String stingerSourceKeyOf (const juce::File& file)
{
    return MediaLibrary::makeSourcePathKey (file.getFullPathName());
}

void discardAllStagedImports (std::vector<StagedImport>& stagedImports)
{
    for (auto& staged : stagedImports)
        MediaLibrary::discardStagedImport (staged);
}
} // namespace

BsiStingerMediaFiles collectBsiStingerMediaFiles (const std::vector<BsiStingerButton>& buttons,
                                                  const BsiStingerGridLayout& layout,
                                                  const std::vector<BsiStingerMediaResolution::Resolved>& resolved,
                                                  const std::function<juce::String (const juce::String&)>& makeKey)
{
    // Resolved entries are matched by button number, not by index, so the placed indexes are first
    // turned into numbers. Surplus buttons are left out here, and their audio is never staged.
    std::set<std::int32_t> placedNumbers;
    for (const auto& placed : layout.placed)
        if (placed.buttonIndex >= 0 && placed.buttonIndex < (int) buttons.size())
            placedNumbers.insert (buttons[(std::size_t) placed.buttonIndex].number);

    BsiStingerMediaFiles media;
    // One file is kept per number; if a number occurs twice among the resolved entries, the later
    // entry wins.
    for (const auto& entry : resolved)
        if (placedNumbers.count (entry.button.number) != 0)
            media.fileByButtonNumber[entry.button.number] = entry.file;

    // If buttons 3 and 7 name the same file, it is listed once for staging, while
    // fileByButtonNumber keeps both entries so that each button still gets its pad. The map runs
    // in ascending number, so button 3 decides the position in the list.
    std::set<juce::String> listedKeys;
    for (const auto& [number, file] : media.fileByButtonNumber)
        if (listedKeys.insert (makeKey (file.getFullPathName())).second)
            media.files.push_back (file);
    return media;
}

BsiStingerHostImportStart beginBsiStingerBankHostImport (const SetModel& set, const BsiStingerHostImportRequest& request)
{
    BsiStingerHostImportStart start;
    // Asked before any file is copied, to spare useless staging. Prepare asks again, because the
    // Set may have filled up while the worker was running.
    if (! set.canAddImportedBanks (1))
    {
        start.status = bsiStingerHostStatus::noRoomForBank;
        return start;
    }
    start.media = collectBsiStingerMediaFiles (request.bankFile.buttons, request.layout, request.resolution.resolved,
                                               &MediaLibrary::makeSourcePathKey);
    if (start.media.files.empty())
        start.status = bsiStingerHostStatus::noMedia;
    return start;
}

BsiStingerHostStageResult stageBsiStingerBankHostImportMedia (const MediaLibrary& library,
                                                              const BsiStingerHostImportStart& start,
                                                              const CancelToken& cancel,
                                                              const std::function<void (int, int)>& onProgress,
                                                              const std::function<bool()>& shouldStop)
{
    BsiStingerHostStageResult result;
    // A start that is not ready passes its status on unchanged, with nothing staged.
    result.status = start.status;
    if (result.status != bsiStingerHostStatus::ready)
        return result;

    // Joins the token and the optional hook into one check. It is used before the run, handed to
    // each stageImport call, and used once more after the run.
    const auto stopRequested = [&cancel, &shouldStop] { return cancel.isCancelled() || (shouldStop && shouldStop()); };
    if (stopRequested())
    {
        result.status = bsiStingerHostStatus::canceled;
        return result;
    }

    const auto& files = start.media.files;
    // Sized up front so that each result lands at the index of its file. Prepare relies on this
    // pairing of stagedImports[i] with files[i].
    result.stagedImports.resize (files.size());
    ParallelStageOptions options;
    options.sequential = true;
    result.stats = runParallelStageJobs (
        (int) files.size(), cancel, options,
        [&] (int index) { return library.stageImport (files[(std::size_t) index], {}, stopRequested); },
        [&] (int index, StagedImport&& staged) { result.stagedImports[(std::size_t) index] = std::move (staged); },
        [&] (int done, int total)
        {
            if (onProgress)
                onProgress (done, total);
        });

    // Counted before a possible discard, so a canceled result still reports how many files had
    // been staged.
    for (const auto& staged : result.stagedImports)
        result.stagedCount += staged.ok ? 1 : 0;

    // The second check catches a stop from the hook, which the runner is not given: it only
    // receives the token.
    if (result.stats.cancelled || stopRequested())
    {
        discardAllStagedImports (result.stagedImports);
        result.status = bsiStingerHostStatus::canceled;
    }
    return result;
}

void discardBsiStingerStagedImports (BsiStingerHostStageResult& stage)
{
    discardAllStagedImports (stage.stagedImports);
}

BsiStingerHostPreparedImport prepareBsiStingerBankHostImport (const SetModel& set, MediaLibrary& library,
                                                              const BsiStingerHostImportRequest& request,
                                                              const BsiStingerHostImportStart& start,
                                                              BsiStingerHostStageResult& stage,
                                                              const CancelToken& cancel)
{
    // For a stage that did not end ready, only the status and the staged count are filled in; the
    // bank name, the file and the other counts stay at their defaults.
    BsiStingerHostPreparedImport prepared;
    prepared.status = stage.status;
    prepared.stagedCount = stage.stagedCount;
    if (prepared.status != bsiStingerHostStatus::ready)
        return prepared;
    // Covers a cancel that arrives after staging ended but before this completion runs. This check
    // and the room check come before the first commit, while discarding the staged files is still
    // enough to undo everything; the token is not looked at again after that.
    if (cancel.isCancelled())
    {
        discardAllStagedImports (stage.stagedImports);
        prepared.status = bsiStingerHostStatus::canceled;
        return prepared;
    }
    if (! set.canAddImportedBanks (1))
    {
        discardAllStagedImports (stage.stagedImports);
        prepared.status = bsiStingerHostStatus::noRoomForBank;
        return prepared;
    }

    const auto& files = start.media.files;
    std::map<juce::String, juce::String> idByKey;
    // Both lists are indexed together below, so the shorter one sets the limit.
    const auto commitCount = std::min (stage.stagedImports.size(), files.size());
    for (std::size_t i = 0; i < commitCount; ++i)
    {
        auto& staged = stage.stagedImports[i];
        // One failed file does not end the import. Its key stays out of idByKey, and the buttons
        // that use it simply get no pad.
        if (! staged.ok)
        {
            MediaLibrary::discardStagedImport (staged);
            continue;
        }
        const auto id = library.commitStagedImport (staged);
        if (id.isEmpty())
        {
            MediaLibrary::discardStagedImport (staged);
            continue;
        }
        // The files are the library's now: no later discard of this record may touch them.
        staged.ownsFiles = false;
        // Together with ownsFiles this marks the record as spent, so the discard callback can
        // still run over the shared stage result later.
        staged.ok = false;
        // A different id means the library answered with an asset other than the staged one. It is
        // used for the pads but not listed as created, since a roll-back must not delete it.
        if (id == staged.assetId)
            prepared.createdAssetIds.add (id);
        idByKey[stingerSourceKeyOf (files[i])] = id;
        // The map is keyed by the library's own path of the media, the same value that the
        // placements below take as filePath. An asset without a media file gets no entry.
        const auto managed = library.findExistingMediaFile (id);
        if (managed.isNotEmpty())
            prepared.sourceByMediaFile[managed] = files[i].getFullPathName();
    }
    // A staged import past the file list (never made here) is not left behind.
    for (std::size_t i = commitCount; i < stage.stagedImports.size(); ++i)
        MediaLibrary::discardStagedImport (stage.stagedImports[i]);
    // Counts source keys, so a file shared by several buttons counts once.
    prepared.committedCount = (int) idByKey.size();

    const auto& buttons = request.bankFile.buttons;
    std::vector<BsiStingerCuePlacement> placements;
    // Goes from placed button to number, to file, to source key, to asset id. A gap anywhere in
    // this chain leaves that grid position empty and the remaining pads unaffected.
    for (const auto& placed : request.layout.placed)
    {
        if (placed.buttonIndex < 0 || placed.buttonIndex >= (int) buttons.size())
            continue;
        const auto file = start.media.fileByButtonNumber.find (buttons[(std::size_t) placed.buttonIndex].number);
        if (file == start.media.fileByButtonNumber.end())
            continue;
        const auto id = idByKey.find (stingerSourceKeyOf (file->second));
        if (id == idByKey.end())
            continue;
        const auto asset = library.findAssetById (id->second);
        // The slot counts along the rows: with 9 columns, row 4 and column 0 give 36. A duration
        // of 0 stands for unknown, and the pad's concurrency then depends on the button's own end
        // position.
        placements.push_back ({ placed.buttonIndex, placed.row * request.layout.columns + placed.column, id->second,
                                library.findExistingMediaFile (id->second), asset ? asset->durationMs : 0 });
    }

    // Filled in before the empty check, so a nothingImported result also carries its counts and
    // the bank name.
    prepared.fileCount = (int) files.size();
    prepared.missingCount = (int) request.resolution.missing.size();
    prepared.bankName = request.bankFile.bankName;
    prepared.stingerFile = request.stingerFile;
    if (placements.empty())
    {
        // Without a pad nothing would use the new assets, so they are deleted here. The id list is
        // cleared afterwards, which leaves nothing for a later roll-back to delete again.
        library.deleteAssetsById (prepared.createdAssetIds);
        prepared.createdAssetIds.clear();
        prepared.sourceByMediaFile.clear();
        prepared.status = bsiStingerHostStatus::nothingImported;
        return prepared;
    }
    auto record = makeBankFromStingerLayout (request.bankFile.bankName, request.layout.rows, request.layout.columns,
                                             buttons, placements);
    prepared.bank = std::move (record.bank);
    prepared.carts = std::move (record.carts);
    prepared.status = bsiStingerHostStatus::prepared;
    return prepared;
}

BsiStingerHostImportJob makeBsiStingerHostImportJob (SetModel& set, MediaLibrary& library,
                                                     const BsiStingerHostImportRequest& request,
                                                     const BsiStingerHostImportStart& start, const CancelToken& cancel,
                                                     const BsiStingerWorkerImportHooks& hooks)
{
    // Shared ownership keeps the stage result alive for as long as any of the three callbacks
    // exists. The start and the request are copied, so the caller's own objects may go away while
    // the job runs.
    auto stage = std::make_shared<BsiStingerHostStageResult>();
    auto startCopy = std::make_shared<const BsiStingerHostImportStart> (start);
    auto requestCopy = std::make_shared<const BsiStingerHostImportRequest> (request);
    BsiStingerHostImportJob callbacks;
    // Captures the library by reference, and the completion does so with the Set too; both must
    // outlive the callbacks.
    callbacks.job = [&library, startCopy, stage, cancel, onProgress = hooks.onProgress, shouldStop = hooks.shouldStop]
    { *stage = stageBsiStingerBankHostImportMedia (library, *startCopy, cancel, onProgress, shouldStop); };
    callbacks.completion = [&set, &library, startCopy, stage, requestCopy, cancel,
                            targetChanged = hooks.targetChangedBeforeCommit, onPrepared = hooks.onPrepared]
    {
        BsiStingerHostPreparedImport prepared;
        // The hook is asked only when there is something to commit. A stage that failed or was
        // canceled goes to prepare instead, which passes the status on or discards the staged
        // files. When the hook refuses, the staged count is still reported.
        if (stage->status == bsiStingerHostStatus::ready && ! cancel.isCancelled() && targetChanged && targetChanged())
        {
            discardBsiStingerStagedImports (*stage);
            prepared.status = bsiStingerHostStatus::targetChanged;
            prepared.stagedCount = stage->stagedCount;
        }
        else
        {
            prepared = prepareBsiStingerBankHostImport (set, library, *requestCopy, *startCopy, *stage, cancel);
        }
        if (onPrepared)
            onPrepared (std::move (prepared));
    };
    // For a job whose completion never runs; it works on the same stage result, so it finds
    // whatever the job had staged until then.
    callbacks.discardStaged = [stage] { discardBsiStingerStagedImports (*stage); };
    return callbacks;
}

BsiStingerWorkerImportLaunch runBsiStingerBankHostImportWorker (PackageWorker& worker, SetModel& set,
                                                                MediaLibrary& library,
                                                                const BsiStingerHostImportRequest& request,
                                                                const CancelToken& cancel,
                                                                BsiStingerWorkerImportHooks hooks)
{
    const auto start = beginBsiStingerBankHostImport (set, request);
    if (start.status != bsiStingerHostStatus::ready)
        return { false, false, start.status };
    // Checked before onLaunch, so the hook does not fire for a worker already occupied. The status
    // is still ready here; the caller has to look at started and busy.
    if (worker.isBusy())
        return { false, true, bsiStingerHostStatus::ready };

    if (hooks.onLaunch)
        hooks.onLaunch();
    auto callbacks = makeBsiStingerHostImportJob (set, library, request, start, cancel, hooks);
    const bool started = worker.start ("Copying media...", hooks.onStageText, std::move (callbacks.job),
                                       std::move (callbacks.completion), hooks.onCancel,
                                       std::move (callbacks.discardStaged));
    // When the start was refused, the worker is asked again, so that the caller can tell an
    // occupied worker from another refusal.
    return { started, started ? false : worker.isBusy(), bsiStingerHostStatus::ready };
}

// Empties the prepared import: the Bank, the carts, the source map and the created ids are moved
// out, so it should not be used afterwards. The ids must be kept until the commit is decided,
// because rollBackBsiStingerBankImport needs them.
BsiStingerBankHandOver makeBsiStingerBankHandOver (BsiStingerHostPreparedImport&& prepared)
{
    BsiStingerBankHandOver handOver;
    handOver.packageFile = prepared.stingerFile;
    handOver.bankName = prepared.bankName;
    handOver.bank = std::move (prepared.bank);
    handOver.carts = std::move (prepared.carts);
    handOver.mediaTotalCount = prepared.fileCount;
    handOver.mediaCopiedCount = prepared.committedCount;
    handOver.mediaRegisteredCount = prepared.committedCount;
    handOver.mediaMissingCount = prepared.missingCount;
    handOver.sourceByMediaFile = std::move (prepared.sourceByMediaFile);
    handOver.createdAssetIds = std::move (prepared.createdAssetIds);
    return handOver;
}

// Expects only the ids listed as created by prepare; assets the library already had are not among
// them and stay.
int rollBackBsiStingerBankImport (MediaLibrary& library, const juce::StringArray& createdAssetIds)
{
    return library.deleteAssetsById (createdAssetIds);
}

} // namespace tarvelo
