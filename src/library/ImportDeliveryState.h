#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace tarvelo
{

// The one-shot gate of an asynchronous import's completion: whichever path
// ends the import first (the worker finishing, a cancel, the shutdown)
// disarms it with one compare-and-exchange, and the completion runs at most
// once, outside the lock. Shared by the worker, the message-thread steps and
// the owner.
class ImportDeliveryState final
{
public:
    // Stores the completion while armed; runs it at once when not.
    void setCompletion (std::function<void()> completion);
    // Disarms; true for the one call that did. With `deliver` the pending
    // completion runs.
    bool finish (bool deliver);
    bool deliver() { return finish (true); }
    bool abandon() { return finish (false); }
    // Runs the step while armed; a step that throws delivers at once.
    // Whether the gate is still armed afterwards.
    bool runIfArmed (const std::function<void()>& step);
    bool isArmed() const noexcept { return armed.load(); }

private:
    std::atomic<bool> armed { true };
    std::mutex mutex;
    std::function<void()> pending;
};

// The progress those workflows show: 0.8 of the staging fraction plus 0.2 of
// the commits done, never below `previous`; every input clamped to 0..1
// (no total counts as all committed).
double blendImportProgress (double previous, double stageFraction, int done, int total);

} // namespace tarvelo
