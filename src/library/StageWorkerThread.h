#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// One import stage worker: a JUCE thread named "Tarvelo import stage N"
// (N counted from 1; the OS gets "import stage N") that runs one stored
// body at the background priority. Owned by the stage runner for one
// batch, which joins it before it returns.
class StageWorkerThread final : public juce::Thread
{
public:
    StageWorkerThread (int workerIndex, std::function<void()> body);
    ~StageWorkerThread() override;

    void run() override;

private:
    std::function<void()> body;
};

} // namespace tarvelo
