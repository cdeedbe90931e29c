#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvelo
{

// A background thread that runs one job at a time and hands its result back
// to the message thread exactly once, or reports that it was abandoned. The
// main component owns two: the package worker (packages, backups, other
// players' banks) and the import worker (media imports, drops, the media
// resolution of an opened Set). It does no work of its own: it sequences the
// five callbacks of a job, keeps stale results away from the user interface
// and lets shutdown cancel and join the thread.
//
// Threads: start, isBusy and cancelAndJoin on the message thread; the job
// on the worker thread (it may call setStage); onStage and onComplete on the
// message thread (onStage once synchronously in start). onAbandoned runs on
// whichever thread abandons the job, so it must be safe on any thread.
class PackageWorker final : private juce::Thread
{
public:
    using Callback = std::function<void()>;
    using StageCallback = std::function<void (const juce::String&)>;

    PackageWorker();
    ~PackageWorker() override;

    // False (every callback dropped uncalled) while the thread runs or the
    // last job's completion is still to be delivered or abandoned.
    bool start (const juce::String& label, StageCallback onStage, Callback job, Callback onComplete,
                Callback onCancel, Callback onAbandoned);
    // From the job: the text for onStage on the message thread.
    void setStage (const juce::String& text);
    bool isBusy() const;
    // Asks the job to stop (onCancel), waits up to timeoutMs (negative:
    // without limit) and abandons the job if it finished meanwhile. True when
    // the thread ended in time.
    bool cancelAndJoin (int timeoutMs);

    using juce::Thread::getThreadName;

    static constexpr const char* threadName = "Tarvelo-PackageWorker";

private:
    struct LifetimeState
    {
        std::atomic<std::uint64_t> jobCounter { 0 };
        std::atomic<bool> alive { true };
    };
    struct RunState
    {
        static constexpr int pending = 0, delivering = 1, delivered = 2, abandoned = 3;
        std::atomic<bool> cancelRequested { false };
        std::atomic<bool> jobFinished { false };
        std::atomic<int> status { pending };
        std::recursive_mutex callbackMutex;
        Callback onAbandoned;
        std::shared_ptr<LifetimeState> lifetime;
        std::uint64_t jobSequence = 0;

        bool isStale() const;
        void abandon();
    };

    void run() override;
    static void deliver (const std::shared_ptr<RunState>& state, const Callback& onComplete);

    // Message thread, and the worker thread between start and the job's end.
    Callback job, onComplete, onCancel;
    StageCallback onStage;
    std::shared_ptr<LifetimeState> lifetime = std::make_shared<LifetimeState>();
    std::shared_ptr<RunState> runState;
    mutable std::mutex stateMutex; // guards runState and onStage against setStage on the worker
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_NON_COPYABLE (PackageWorker)
};

} // namespace tarvelo
