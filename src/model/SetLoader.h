#pragma once

#include "model/CueHeat.h"
#include "model/SQLiteSetStore.h"
#include "model/SetShadowValidation.h"
#include "model/SetSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tarvelo
{

enum class SetLoadKind : std::int32_t
{
    ShadowCheck = 0, // a second read of the Set just opened, compared with the model
    Open = 1         // a Set that is to become the open Set
};

enum class SetLoadFault : std::int32_t
{
    None = 0,
    OpenFailed = 1,
    ReadFailed = 2,
    Cancelled = 3
};

// "None", "OpenFailed", "ReadFailed", "Cancelled"; any other value "Unknown".
juce::String setLoadFaultName (std::int32_t fault);

// One read asked of the Set loader.
struct SetLoadRequest
{
    juce::File file;
    std::int32_t generation = 0; // stamped by SetLoader::request
    std::shared_ptr<const MediaResolveSnapshot> mediaResolve; // optional: resolve each pad's media too
    std::unordered_set<std::int32_t> visibleBankIds;
    std::int64_t usageNowMs = 0; // 0: no cue heat and no decode priorities
    std::int32_t kind = static_cast<std::int32_t> (SetLoadKind::Open);
};

// What one read produced. `ok` is true when the Set content was read whole
// and the file holds Banks.
struct LoadedSet
{
    std::int32_t generation = 0;
    bool ok = false;
    std::int32_t fault = static_cast<std::int32_t> (SetLoadFault::None);
    std::int32_t kind = static_cast<std::int32_t> (SetLoadKind::Open);
    juce::File file;
    juce::String errorMessage; // the store's open-failure text for OpenFailed
    SetSnapshot snapshot;
    std::vector<MediaResolveRow> mediaResolution;
    std::vector<DecodePriorityCandidate> decodePriorities;
    std::unordered_set<std::int32_t> visibleBankIds; // filled with decodePriorities
    std::int64_t usageNowMs = 0;                      // filled with decodePriorities
};

// Reads Set files on one worker thread ("Tarvelo-SetLoader") so that the
// message thread never waits for a Set file. Each request gets the next
// generation; a newer request or cancel() makes every older load stale: a
// running load stops at its next cancellation check and a stale result is
// never queued. Finished results wait until the message thread takes them
// (the main component polls from its timer).
//
// Owned by the main component, created at the first asynchronous load.
// request, cancel, takeResults, currentGeneration, construction and
// destruction belong to the message thread.
class SetLoader final : private juce::Thread
{
public:
    using Cancelled = std::function<bool()>;
    using LoadFunction = std::function<LoadedSet (const SetLoadRequest&, const Cancelled&)>;

    static constexpr int stopTimeoutMs = 4000;

    // Starts the thread at once.
    explicit SetLoader (LoadFunction loadFunction);
    // Cancels a running load and waits for the thread (logged past stopTimeoutMs).
    ~SetLoader() override;

    // Queues a read (replacing a request not yet picked up); the new generation.
    std::int32_t request (const juce::File& file, std::shared_ptr<const MediaResolveSnapshot> mediaResolve,
                          std::unordered_set<std::int32_t> visibleBankIds, std::int64_t usageNowMs, std::int32_t kind);

    // Makes every load so far stale; the new generation.
    std::int32_t cancel();

    // Every queued result in the order queued; the queue is empty afterwards.
    std::vector<LoadedSet> takeResults();

    std::int32_t currentGeneration() const noexcept { return generation.load(); }

private:
    void run() override;
    bool isStale (std::int32_t requestGeneration) const;

    LoadFunction loadFunction;
    std::atomic<std::int32_t> generation { 0 };
    juce::CriticalSection requestLock; // guards pending
    std::optional<SetLoadRequest> pending;
    juce::WaitableEvent wake; // auto-reset
    juce::CriticalSection resultLock; // guards results
    std::vector<LoadedSet> results;
};

// The standard load function: opens the file with a fresh store in `mode`,
// reads the Set, resolves media when the request carries a snapshot, and
// ranks the pads for decoding when it carries a time. The main component's
// loader uses the ReadOnly mode.
SetLoader::LoadFunction makeSetReadLoadFn (SQLiteSetStore::OpenMode mode);

// The decode priorities of the live model with the inputs a loaded result
// used (its cue usage, read time and visible Banks), for comparing with the
// result's own list.
std::vector<DecodePriorityCandidate> recomputeDecodePriorities (const LoadedSet& loaded, const SetModel& model);

} // namespace tarvelo
