#pragma once

// Fakes for the stage runner tests: staged imports that own a real file,
// and latches that let a test decide when each stage call returns.
#include "library/StagedImport.h"

#include "support/TestEnvironment.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace tarvelo::test
{

// Makes one small owned file per job in a folder, as a staged import that
// discarding deletes.
class FakeStagedFiles final
{
public:
    StagedImport make (int index)
    {
        StagedImport s;
        s.ok = true;
        s.ownsFiles = true;
        s.assetId = "job" + juce::String (index);
        s.stagedFile = dir.file ("job-" + juce::String (index) + ".bin");
        s.stagedFile.replaceWithText ("staged " + juce::String (index));
        return s;
    }

    // Indices whose file is still on disk.
    std::set<int> remaining (int jobs) const
    {
        std::set<int> left;
        for (int i = 0; i < jobs; ++i)
            if (dir.file ("job-" + juce::String (i) + ".bin").existsAsFile())
                left.insert (i);
        return left;
    }

private:
    TempDir dir;
};

// A counter that stage calls can wait on: wait (n) returns once `count`
// reached n. Any thread.
class CountLatch final
{
public:
    void arrive()
    {
        const std::lock_guard hold (mutex);
        ++count;
        changed.notify_all();
    }
    void waitFor (int n)
    {
        std::unique_lock lock (mutex);
        changed.wait (lock, [&] { return count >= n; });
    }
    // As waitFor, giving up after `timeoutMs` (so that a test whose order of
    // events is broken fails instead of hanging); whether `n` was reached.
    bool waitFor (int n, int timeoutMs)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return count >= n; });
    }
    int value() const
    {
        const std::lock_guard hold (mutex);
        return count;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

} // namespace tarvelo::test
