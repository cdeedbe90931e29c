#include "platform/DisplayConnectionLoss.h"

#include <juce_events/juce_events.h>

#include <utility>

// Xlib's own declarations, word for word, rather than its header: its macros
// (None, Status, KeyPress...) must not reach the files built with this one.
extern "C"
{
    struct _XDisplay;
    typedef int (*XIOErrorHandler) (struct _XDisplay*);
    XIOErrorHandler XSetIOErrorHandler (XIOErrorHandler);
}

namespace tarvelo::platform
{
namespace
{
// Message thread, and the handler (which runs on whichever thread found the
// loss, and reads them only on the message thread).
std::function<void()>& lastStepToRun()
{
    static std::function<void()> step;
    return step;
}
XIOErrorHandler replacedHandler = nullptr;
bool installed = false;

int onDisplayConnectionLost (struct _XDisplay* display)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // At most once: the step itself may meet the dead connection again.
        if (auto step = std::exchange (lastStepToRun(), nullptr))
        {
            juce::Logger::writeToLog ("[display] the X server connection was lost: the last step runs before the exit");
            try
            {
                step();
            }
            catch (...)
            {
            }
        }
    }
    else
    {
        juce::Logger::writeToLog ("[display] the X server connection was lost off the message thread: nothing is saved");
    }
    return replacedHandler != nullptr ? replacedHandler (display) : 0;
}
} // namespace

void runBeforeDisplayConnectionLossExit (std::function<void()> lastStep)
{
    lastStepToRun() = std::move (lastStep);
    if (std::exchange (installed, true))
        return;
    replacedHandler = XSetIOErrorHandler (onDisplayConnectionLost);
}

void clearDisplayConnectionLossStep()
{
    lastStepToRun() = nullptr;
    if (! std::exchange (installed, false))
        return;
    XSetIOErrorHandler (replacedHandler);
    replacedHandler = nullptr;
}

} // namespace tarvelo::platform
