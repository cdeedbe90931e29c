/*
 * Signals a thread to exit, wakes it if it is waiting, then waits twice: a timed wait that decides
 * the result, and if that runs out, an endless one.
 */
#include "platform/ThreadStop.h"

namespace tarvelo::platform
{

bool stopThreadAndWait (juce::Thread& thread, int logAfterMs, const juce::String& tag)
{
    thread.signalThreadShouldExit();
    thread.notify();
    if (thread.waitForThreadToExit (logAfterMs))
        return true;
    juce::Logger::writeToLog ("[" + tag + "] thread \"" + thread.getThreadName() + "\" still running "
                              + juce::String (logAfterMs) + " ms after its stop; waiting for it to end");
    thread.waitForThreadToExit (-1);
    return false;
}

} // namespace tarvelo::platform
