#include "library/StageWorkerThread.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadPriority.h"

namespace tarvelo
{

StageWorkerThread::StageWorkerThread (int workerIndex, std::function<void()> b)
    : juce::Thread ("Tarvelo import stage " + juce::String (workerIndex + 1)), body (std::move (b))
{
}

StageWorkerThread::~StageWorkerThread()
{
    // Joined by the owner; the body goes before the thread object.
    stopThread (-1);
    body = nullptr;
}

void StageWorkerThread::run()
{
    platform::setCurrentThreadOsName (getThreadName());
    // JUCE 7 on Linux leaves a thread at the process's priority whatever it
    // was started with.
    platform::lowerCurrentThreadPriority();
    jassert (body != nullptr);
    if (body != nullptr)
        body();
}

} // namespace tarvelo
