#pragma once

#include "library/CancelToken.h"
#include "library/ParallelStageRunner.h"
#include "library/StagedImport.h"
#include "model/SetRecords.h"
#include "packages/StingerBankFile.h"
#include "packages/StingerBankLayout.h"
#include "packages/StingerMediaResolution.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo
{

class MediaLibrary;
class PackageWorker;
class SetModel;

// The outcomes of a Stinger bank host import.
namespace bsiStingerHostStatus
{
inline constexpr int ready = 0;           // begin and stage: go on
inline constexpr int prepared = 1;        // the Bank and its cue pads are built
inline constexpr int noRoomForBank = 2;   // the Set cannot take one more Bank
inline constexpr int canceled = 3;
inline constexpr int noMedia = 4;         // no placed button has resolved media
inline constexpr int nothingImported = 5; // media was staged, but no cue pad could be made
inline constexpr int targetChanged = 6;   // the hooks' check before the commit refused (another Set is open)
} // namespace bsiStingerHostStatus

// Everything one import needs, copied by value into the worker job.
struct BsiStingerHostImportRequest
{
    juce::File stingerFile;
    BsiStingerBankFile bankFile;
    BsiStingerMediaResolution resolution;
    BsiStingerGridLayout layout;
};

// The distinct media files to stage (by source path key, in ascending
// button number) and the file of each placed button.
struct BsiStingerMediaFiles
{
    std::vector<juce::File> files;
    std::map<std::int32_t, juce::File> fileByButtonNumber;
};

struct BsiStingerHostImportStart
{
    int status = bsiStingerHostStatus::ready;
    BsiStingerMediaFiles media;
};

// What the staging did; shared by the job, its completion and the clean-up
// of an abandoned job.
struct BsiStingerHostStageResult
{
    int status = bsiStingerHostStatus::ready;
    std::vector<StagedImport> stagedImports; // one per file, same order
    ParallelStageStats stats;
    int stagedCount = 0; // staged imports that succeeded
};

// What prepare hands to the flow: the new Bank with its cue pads, the
// counts the Bank package commit records, the map it re-points the cue pads
// with, and the assets this import created (a roll-back deletes those only).
struct BsiStingerHostPreparedImport
{
    int status = bsiStingerHostStatus::ready;
    int stagedCount = 0;
    int committedCount = 0; // distinct media files the library accepted
    int fileCount = 0;      // files that were to be staged
    int missingCount = 0;   // buttons whose audio was not found
    juce::String bankName;
    juce::File stingerFile;
    std::map<juce::String, juce::String> sourceByMediaFile; // managed media file -> the file it came from
    juce::StringArray createdAssetIds;
    Bank bank;
    std::vector<Cart> carts;
};

// Callables the flow gives the worker run; each may be empty.
struct BsiStingerWorkerImportHooks
{
    std::function<void()> onLaunch;                                 // calling thread, just before the job is handed over
    std::function<void (const juce::String&)> onStageText;          // message thread
    std::function<void (int done, int total)> onProgress;           // worker thread, after each staged file
    std::function<bool()> shouldStop;                               // worker thread
    std::function<void()> onCancel;                                 // the worker's cancel callback
    // Message thread, after the staging and before anything is committed:
    // true discards the staged media and ends with targetChanged.
    std::function<bool()> targetChangedBeforeCommit;
    std::function<void (BsiStingerHostPreparedImport&&)> onPrepared; // message thread, once
};

struct BsiStingerWorkerImportLaunch
{
    bool started = false;
    bool busy = false;
    int status = bsiStingerHostStatus::ready;
};

// Message thread: whether the Set has room for one more Bank and which
// media files the import needs.
BsiStingerHostImportStart beginBsiStingerBankHostImport (const SetModel& set, const BsiStingerHostImportRequest& request);

// The files of the placed buttons that resolved; two buttons whose files
// share a key share one staged file. `makeKey` is the library's source path
// key of a path.
BsiStingerMediaFiles collectBsiStingerMediaFiles (const std::vector<BsiStingerButton>& buttons,
                                                  const BsiStingerGridLayout& layout,
                                                  const std::vector<BsiStingerMediaResolution::Resolved>& resolved,
                                                  const std::function<juce::String (const juce::String&)>& makeKey);

// Worker thread: stages the files one after another into the library's
// uploads folder. A cancel (token or stop check) discards all of them.
BsiStingerHostStageResult stageBsiStingerBankHostImportMedia (const MediaLibrary& library,
                                                              const BsiStingerHostImportStart& start,
                                                              const CancelToken& cancel,
                                                              const std::function<void (int, int)>& onProgress,
                                                              const std::function<bool()>& shouldStop);

// Discards every staged import of a stage result (harmless twice).
void discardBsiStingerStagedImports (BsiStingerHostStageResult& stage);

// Message thread: commits the staged media and builds the Bank and its cue
// pads. Only assets this import created are listed for a roll-back; when no
// cue pad can be made they are deleted at once (status 5).
BsiStingerHostPreparedImport prepareBsiStingerBankHostImport (const SetModel& set, MediaLibrary& library,
                                                              const BsiStingerHostImportRequest& request,
                                                              const BsiStingerHostImportStart& start,
                                                              BsiStingerHostStageResult& stage,
                                                              const CancelToken& cancel);

// The three callbacks of the staging job for a package worker (or the
// package operation frame that hands them to it): the staging on the worker
// thread, prepare and the prepared hook in the completion on the message
// thread, and the discard of whatever was staged for a job whose
// completion is dropped. They share the stage result.
struct BsiStingerHostImportJob
{
    std::function<void()> job;
    std::function<void()> completion;
    std::function<void()> discardStaged;
};
BsiStingerHostImportJob makeBsiStingerHostImportJob (SetModel& set, MediaLibrary& library,
                                                     const BsiStingerHostImportRequest& request,
                                                     const BsiStingerHostImportStart& start, const CancelToken& cancel,
                                                     const BsiStingerWorkerImportHooks& hooks);

// Message thread: begin, then the staging as one job of the package worker
// ("Copying media..."), then prepare in its completion. The staged imports
// of an abandoned job are discarded.
BsiStingerWorkerImportLaunch runBsiStingerBankHostImportWorker (PackageWorker& worker, SetModel& set,
                                                                MediaLibrary& library,
                                                                const BsiStingerHostImportRequest& request,
                                                                const CancelToken& cancel,
                                                                BsiStingerWorkerImportHooks hooks);

// What the Bank package commit takes from a prepared import: a plan that
// names only the ".stg" file and the Bank name, the media counts, the map
// from managed media files to their sources, and the assets a refusal
// deletes again.
struct BsiStingerBankHandOver
{
    juce::File packageFile;
    juce::String bankName;
    Bank bank;
    std::vector<Cart> carts;
    bool mediaIncluded = true;
    int mediaTotalCount = 0;
    int mediaReusedCount = 0;
    int mediaCopiedCount = 0;
    int mediaRegisteredCount = 0;
    int mediaMissingCount = 0;
    int mediaInvalidCount = 0;
    std::map<juce::String, juce::String> sourceByMediaFile;
    juce::StringArray createdAssetIds;
};

BsiStingerBankHandOver makeBsiStingerBankHandOver (BsiStingerHostPreparedImport&& prepared);

// The roll-back of a refused commit: deletes the assets the import created
// (with their files); returns how many went. Message thread.
int rollBackBsiStingerBankImport (MediaLibrary& library, const juce::StringArray& createdAssetIds);

} // namespace tarvelo
