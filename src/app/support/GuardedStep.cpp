/*
 * Runs a step and turns an exception from it into a log line and a false result.
 */
#include "app/support/GuardedStep.h"

#include <juce_core/juce_core.h>

#include <exception>

namespace tarvelo
{

bool runGuardedStep (const char* sequence, const char* name, const std::function<void()>& step) noexcept
{
    juce::String failure;
    try
    {
        step();
        return true;
    }
    catch (const std::exception& e)
    {
        failure = e.what();
    }
    catch (...)
    {
        failure = "unknown exception";
    }

    // Logging gets its own guard, since an exception leaving a noexcept function would terminate
    // the program.
    try
    {
        juce::Logger::writeToLog (juce::String ("[") + sequence + "] step=" + name + " failed: " + failure);
    }
    catch (...)
    {
    }
    return false;
}

} // namespace tarvelo
