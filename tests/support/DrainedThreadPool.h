#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::test
{

// A juce::ThreadPool for test rigs that, when it goes, waits for its running
// jobs however long they take (as the program's own shutdown does) instead
// of JUCE's timed wait, which kills a thread whose job outlives it on a
// loaded machine and aborts the test process with it.
class DrainedThreadPool final : public juce::ThreadPool
{
public:
    using juce::ThreadPool::ThreadPool;
    ~DrainedThreadPool() { removeAllJobs (true, -1); }
};

} // namespace tarvelo::test
