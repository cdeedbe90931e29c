#pragma once

#include <functional>
#include <memory>

namespace tarvelo::platform
{

// Work on a thread of its own that nobody joins: a folder scan, a size
// measurement, a playlist parse. Each is counted while it runs, and the
// owner waits for those still running when it goes, for at most a bound (a
// scan of a network share that went away may never return). Without that
// wait a thread could still be starting while the process's statics are
// destroyed at exit, which crashes the process. Work that may outlive its
// owner (the bound ran out) holds only what it copied or what a weak
// reference guards.
class DetachedThreads
{
public:
    explicit DetachedThreads (int exitWaitMs = 5000);
    // Waits for the threads still running, at most the exit wait.
    ~DetachedThreads();

    // Starts `work` on a new thread; false, and `work` not run, when no
    // thread could be started.
    bool launch (std::function<void()> work);

    // True once none is running; waits at most `timeoutMs`.
    bool waitUntilIdle (int timeoutMs);

    int running() const;

    // The program's own, for work of views and windows that come and go
    // (they must not wait when they close): never destroyed, and waited for
    // by the application's shutdown.
    static DetachedThreads& program();

private:
    struct State;
    std::shared_ptr<State> state;
    int exitWaitMs;

    DetachedThreads (const DetachedThreads&) = delete;
    DetachedThreads& operator= (const DetachedThreads&) = delete;
};

} // namespace tarvelo::platform
