#include "platform/DetachedThreads.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarvelo::platform
{

// Shared with the threads, so that one that outlives its owner still has
// somewhere to count itself out.
struct DetachedThreads::State
{
    mutable std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

DetachedThreads::DetachedThreads (int waitMs) : state (std::make_shared<State>()), exitWaitMs (waitMs) {}

DetachedThreads::~DetachedThreads()
{
    waitUntilIdle (exitWaitMs);
}

bool DetachedThreads::launch (std::function<void()> work)
{
    auto shared = state;
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        ++shared->running;
    }
    const auto finished = [shared]
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        --shared->running;
        shared->idle.notify_all();
    };
    const bool started = juce::Thread::launch ([work = std::move (work), finished]
    {
        work();
        finished();
    });
    if (! started)
        finished();
    return started;
}

bool DetachedThreads::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> hold (state->lock);
    return state->idle.wait_for (hold, std::chrono::milliseconds (std::max (0, timeoutMs)),
                                 [this] { return state->running == 0; });
}

int DetachedThreads::running() const
{
    const std::lock_guard<std::mutex> hold (state->lock);
    return state->running;
}

DetachedThreads& DetachedThreads::program()
{
    // Never destroyed: the application's shutdown waits for it before the
    // process's statics go.
    static auto* threads = new DetachedThreads();
    return *threads;
}

} // namespace tarvelo::platform
