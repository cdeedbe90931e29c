/*
 * Runs one background job and settles its outcome through an atomic status: the completion
 * callback is delivered on the message thread, or the abandoned callback runs instead. start
 * builds a RunState shared by the thread, the queued messages and the worker; run executes the job
 * and posts deliver, which tests staleness before it claims the status. Because the messages hold
 * the RunState and the lifetime block by shared pointer, they can still arrive after the worker is
 * gone and find themselves stale.
 */
#include "packages/PackageWorker.h"

#include "platform/ThreadNames.h"

namespace tarvelo
{

// Cancelled, worker destroyed or a newer job started: each is enough. A message queued by job 4 is
// stale once the counter reads 5.
bool PackageWorker::RunState::isStale() const
{
    return cancelRequested.load() || lifetime == nullptr || ! lifetime->alive.load()
           || lifetime->jobCounter.load() != jobSequence;
}

void PackageWorker::RunState::abandon()
{
    // Of several threads abandoning at once, one moves pending to abandoned and calls back; the
    // rest return, as they do once delivery has begun.
    int expected = pending;
    if (! status.compare_exchange_strong (expected, abandoned))
        return;
    Callback copy;
    {
        const std::lock_guard<std::recursive_mutex> hold (callbackMutex);
        copy = onAbandoned;
    }
    if (copy)
        copy();
}

PackageWorker::PackageWorker() : juce::Thread (threadName) {}

PackageWorker::~PackageWorker()
{
    // Both must precede the join, so messages already queued turn stale while this thread waits.
    lifetime->alive = false;
    ++lifetime->jobCounter;
    // JUCE 7's timed stopThread kills the thread on Linux: ask and wait instead.
    if (! cancelAndJoin (5000))
        waitForThreadToExit (-1);
    {
        const std::lock_guard<std::mutex> hold (stateMutex);
        runState.reset();
        onStage = nullptr;
    }
    job = onComplete = onCancel = nullptr;
}

bool PackageWorker::start (const juce::String& label, StageCallback stage, Callback jobToRun, Callback complete,
                           Callback cancel, Callback abandoned)
{
    if (isBusy())
        return false;
    if (stage)
        stage (label);

    std::shared_ptr<RunState> previous;
    {
        const std::lock_guard<std::mutex> hold (stateMutex);
        previous = runState;
    }
    if (previous != nullptr)
    {
        previous->cancelRequested = true;
        if (previous->jobFinished)
            previous->abandon();
    }

    const auto sequence = ++lifetime->jobCounter;
    job = std::move (jobToRun);
    onComplete = std::move (complete);
    onCancel = std::move (cancel);
    auto state = std::make_shared<RunState>();
    state->onAbandoned = std::move (abandoned);
    state->lifetime = lifetime;
    state->jobSequence = sequence;
    {
        const std::lock_guard<std::mutex> hold (stateMutex);
        onStage = std::move (stage);
        runState = state;
    }
    stopRequested = false;

    if (startThread())
        return true;
    // No thread came up, so run will never settle this job: onAbandoned is called here, before
    // start returns false.
    state->cancelRequested = true;
    state->jobFinished = true;
    state->abandon();
    return false;
}

void PackageWorker::setStage (const juce::String& text)
{
    StageCallback stage;
    std::shared_ptr<RunState> state;
    {
        const std::lock_guard<std::mutex> hold (stateMutex);
        stage = onStage;
        state = runState;
    }
    juce::MessageManager::callAsync ([stage, state, text]
    {
        if (state == nullptr || state->isStale())
        {
            if (state != nullptr)
            {
                state->cancelRequested = true;
                if (state->jobFinished)
                    state->abandon();
            }
            return;
        }
        if (stage)
            stage (text);
    });
}

bool PackageWorker::isBusy() const
{
    if (isThreadRunning())
        return true;
    // The thread may have ended while its completion still waits in the message queue. Once
    // deliver has claimed the status this test is false, so onComplete may itself start the next
    // job if the thread has ended.
    const std::lock_guard<std::mutex> hold (stateMutex);
    return runState != nullptr && runState->jobFinished.load() && runState->status.load() == RunState::pending;
}

bool PackageWorker::cancelAndJoin (int timeoutMs)
{
    stopRequested = true;
    std::shared_ptr<RunState> state;
    {
        const std::lock_guard<std::mutex> hold (stateMutex);
        state = runState;
    }
    if (state != nullptr)
        state->cancelRequested = true;
    if (onCancel)
        onCancel();
    signalThreadShouldExit();
    const bool ended = waitForThreadToExit (timeoutMs < 0 ? -1 : timeoutMs);
    // After a timeout the job is still running; run abandons it when it returns, since
    // cancelRequested stays set.
    if (state != nullptr && state->cancelRequested && state->jobFinished)
        state->abandon();
    return ended;
}

void PackageWorker::run()
{
    platform::setCurrentThreadOsName (getThreadName());
    std::shared_ptr<RunState> state;
    {
        const std::lock_guard<std::mutex> hold (stateMutex);
        state = runState;
    }
    if (state == nullptr)
        return;
    try
    {
        if (job)
            job();
    }
    catch (...)
    {
        state->cancelRequested = true;
        state->jobFinished = true;
        state->abandon();
        return;
    }
    state->jobFinished = true;
    auto complete = std::move (onComplete);
    onComplete = nullptr;
    if (stopRequested || threadShouldExit() || state->cancelRequested)
    {
        if (state->cancelRequested)
            state->abandon();
        return;
    }
    // If the message cannot be posted nobody would settle the job, so it is abandoned on this
    // thread.
    if (! juce::MessageManager::callAsync ([state, complete] { deliver (state, complete); }))
    {
        state->cancelRequested = true;
        state->abandon();
    }
}

void PackageWorker::deliver (const std::shared_ptr<RunState>& state, const Callback& complete)
{
    if (state->isStale())
    {
        state->cancelRequested = true;
        if (state->jobFinished)
            state->abandon();
        return;
    }
    int expected = RunState::pending;
    if (! state->status.compare_exchange_strong (expected, RunState::delivering))
        return;
    try
    {
        if (complete)
            complete();
        state->status = RunState::delivered;
    }
    catch (...)
    {
        // abandon() would refuse here, because it expects pending and the status is delivering;
        // the status is set directly and the callback run by hand.
        state->status = RunState::abandoned;
        state->cancelRequested = true;
        Callback copy;
        {
            const std::lock_guard<std::recursive_mutex> hold (state->callbackMutex);
            copy = state->onAbandoned;
        }
        if (copy)
            copy();
    }
}

} // namespace tarvelo
