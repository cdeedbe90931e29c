/*
 * Runs a helper executable in a second process, either in "hold" mode as a child left running for
 * the caller, or in "try" mode for its exit code.
 */
#include "support/LockHolderProcess.h"

#include "support/TestEnvironment.h"

namespace tarvelo::test
{
namespace
{
juce::File helper() { return builtExecutable ("tarvelo_named_lock_helper"); }
} // namespace

bool startLockHolder (ChildProcess& child, const juce::File& folder, const juce::String& name)
{
    if (! helper().existsAsFile())
        return false;
    const auto ready = juce::File::createTempFile (".held");
    // The file's appearance is the ready signal, so one already at this path would end the wait
    // below at once.
    ready.deleteFile();
    if (! child.start ({ helper().getFullPathName().toStdString(), "hold", folder.getFullPathName().toStdString(),
                         name.toStdString(), ready.getFullPathName().toStdString() }))
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (ready.existsAsFile())
        {
            ready.deleteFile();
            return true;
        }
        // A child that has ended can't signal any more, so this saves the rest of the 30 seconds.
        if (! child.isRunning())
            return false;
        juce::Thread::sleep (5);
    }
    // On a timeout the child is not ended here; it stays with the caller.
    return false;
}

int tryLockFromAnotherProcess (const juce::File& folder, const juce::String& name)
{
    if (! helper().existsAsFile())
        return -1;
    // The exit code is passed on uninterpreted.
    return runCommand ({ helper().getFullPathName().toStdString(), "try", folder.getFullPathName().toStdString(),
                         name.toStdString() })
        .exitCode;
}

} // namespace tarvelo::test
