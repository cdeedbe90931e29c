/*
 * Runs Set reads on a worker thread and uses a generation counter to drop work that a newer call
 * has replaced. request and cancel raise the counter, fill or clear the single pending slot and
 * wake the worker. run empties the slot, calls the load function with no lock held, and queues the
 * result for takeResults if its generation is still current. makeSetReadLoadFn builds a load
 * function that opens and reads the file, then resolves media and ranks pads if asked;
 * recomputeDecodePriorities repeats the ranking for a live model.
 */
#include "model/SetLoader.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadStop.h"

namespace tarvelo
{

juce::String setLoadFaultName (std::int32_t fault)
{
    // The enum has a fixed 32-bit type, so the cast is valid for any input; 7 matches no case and
    // ends at "Unknown".
    switch (static_cast<SetLoadFault> (fault))
    {
        case SetLoadFault::None: return "None";
        case SetLoadFault::OpenFailed: return "OpenFailed";
        case SetLoadFault::ReadFailed: return "ReadFailed";
        case SetLoadFault::Cancelled: return "Cancelled";
    }
    return "Unknown";
}

SetLoader::SetLoader (LoadFunction fn)
    : juce::Thread ("Tarvelo-SetLoader"), loadFunction (std::move (fn))
{
    // Started in the body, once all members are constructed, because run uses the locks, the event
    // and loadFunction at once.
    startThread();
}

SetLoader::~SetLoader()
{
    ++generation; // a running load now sees itself cancelled
    // The exit flag must be set before the signal: the worker waits without a timeout and tests
    // the flag on waking, so in the other order it could go back to sleep.
    signalThreadShouldExit();
    wake.signal();
    platform::stopThreadAndWait (*this, stopTimeoutMs, "set.loader");
    {
        const juce::ScopedLock sl (resultLock);
        results.clear();
    }
    {
        const juce::ScopedLock sl (requestLock);
        pending.reset();
    }
    // No lock guards loadFunction, so it is cleared only after the wait for the worker.
    loadFunction = nullptr;
}

std::int32_t SetLoader::request (const juce::File& file, std::shared_ptr<const MediaResolveSnapshot> mediaResolve,
                                 std::unordered_set<std::int32_t> visibleBankIds, std::int64_t usageNowMs,
                                 std::int32_t kind)
{
    // Raised before the slot is filled, so a running load turns stale at once. If the worker picks
    // up the older pending request in between, isStale rejects it.
    const auto newGeneration = ++generation;
    SetLoadRequest next;
    next.file = file;
    next.generation = newGeneration;
    next.mediaResolve = std::move (mediaResolve);
    next.visibleBankIds = std::move (visibleBankIds);
    next.usageNowMs = usageNowMs;
    next.kind = kind;
    {
        const juce::ScopedLock sl (requestLock);
        pending = std::move (next);
    }
    wake.signal();
    return newGeneration;
}

std::int32_t SetLoader::cancel()
{
    // Results already queued stay there with their older generation, which the caller can compare
    // with the one returned here.
    const auto newGeneration = ++generation;
    {
        const juce::ScopedLock sl (requestLock);
        pending.reset();
    }
    wake.signal();
    return newGeneration;
}

std::vector<LoadedSet> SetLoader::takeResults()
{
    std::vector<LoadedSet> taken;
    const juce::ScopedLock sl (resultLock);
    // The swap only exchanges buffers, so the worker is kept from the queue very briefly.
    taken.swap (results);
    return taken;
}

bool SetLoader::isStale (std::int32_t requestGeneration) const
{
    return threadShouldExit() || generation.load() != requestGeneration;
}

void SetLoader::run()
{
    platform::setCurrentThreadOsName (getThreadName());
    while (! threadShouldExit())
    {
        // A signal sent during a load is kept by the event, so the next wait returns at once.
        // Several signals merge into one, which is enough because there is one pending slot.
        wake.wait (-1);
        if (threadShouldExit())
            return;

        std::optional<SetLoadRequest> next;
        {
            const juce::ScopedLock sl (requestLock);
            // Takes the request and empties the slot in one step. The lock ends with this block,
            // so request and cancel do not wait for the file read.
            next.swap (pending);
        }
        if (! next || isStale (next->generation))
            continue;

        const auto requestGeneration = next->generation;
        const Cancelled cancelled = [this, requestGeneration] { return isStale (requestGeneration); };
        auto result = loadFunction (*next, cancelled);
        // Generation and kind are stamped here, so a load function need not fill them in.
        result.generation = requestGeneration;
        result.kind = next->kind;
        if (isStale (requestGeneration))
            continue;

        const juce::ScopedLock sl (resultLock);
        results.push_back (std::move (result));
    }
}

//==============================================================================
SetLoader::LoadFunction makeSetReadLoadFn (SQLiteSetStore::OpenMode mode)
{
    return [mode] (const SetLoadRequest& request, const SetLoader::Cancelled& cancelled) {
        LoadedSet result;
        result.file = request.file;
        // Marks the result as cancelled as well as testing for it, so callers can return straight
        // away. It is called before each costly step.
        auto cancelledNow = [&] {
            if (! cancelled())
                return false;
            result.fault = static_cast<std::int32_t> (SetLoadFault::Cancelled);
            return true;
        };
        if (cancelledNow())
            return result;

        SQLiteSetStore store;
        if (! store.open (request.file, mode))
        {
            result.fault = static_cast<std::int32_t> (SetLoadFault::OpenFailed);
            result.errorMessage = store.openFailureMessage();
            return result;
        }
        if (cancelledNow())
            return result;

        // A false return can mean a cancelled read or a failed one; the check below tells them
        // apart, and ReadFailed is set only if the load is still wanted.
        if (! store.readSnapshot (result.snapshot, "main", cancelled))
        {
            if (! cancelledNow())
                result.fault = static_cast<std::int32_t> (SetLoadFault::ReadFailed);
            return result;
        }
        // A file that reads well but has no content gives ok false with fault None. This is
        // settled before the optional steps, so a later cancellation sets the fault and leaves ok
        // as it is.
        result.ok = result.snapshot.hasContent;

        if (request.mediaResolve != nullptr)
        {
            if (cancelledNow())
                return result;
            result.mediaResolution = buildMediaResolveRows (*request.mediaResolve, result.snapshot.carts,
                                                            PlaybackMediaResolver::isPlayableFile);
        }

        if (request.usageNowMs != 0)
        {
            if (cancelledNow())
                return result;
            // The time comes from the request and not from the clock, so the same heat can be
            // computed again later from the values stored below.
            const auto heat = computeCueHeat (result.snapshot.banks, result.snapshot.carts, result.snapshot.cueUsage,
                                              request.usageNowMs);
            result.decodePriorities = buildDecodePriorityCandidates (result.snapshot.carts, heatLookup (heat),
                                                                     request.visibleBankIds);
            result.visibleBankIds = request.visibleBankIds;
            result.usageNowMs = request.usageNowMs;
        }
        return result;
    };
}

std::vector<DecodePriorityCandidate> recomputeDecodePriorities (const LoadedSet& loaded, const SetModel& model)
{
    // Heat comes from the loaded snapshot and only the ranking takes the model's pads. The stored
    // time and visible Banks are filled in only if the request carried a nonzero time.
    const auto heat = computeCueHeat (loaded.snapshot.banks, loaded.snapshot.carts, loaded.snapshot.cueUsage,
                                      loaded.usageNowMs);
    return buildDecodePriorityCandidates (model.carts, heatLookup (heat), loaded.visibleBankIds);
}

} // namespace tarvelo
