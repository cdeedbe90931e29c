#include "app/instances/InstanceStatusView.h"

namespace tarvelo
{

InstanceStatusView::InstanceStatusView (std::function<void()> applyEditLockToUse)
    : applyEditLock (std::move (applyEditLockToUse))
{
}

InstanceStatusView::~InstanceStatusView()
{
    stop();
}

void InstanceStatusView::start (const InstanceStatus& initial)
{
    model.setStatus (initial);
    if (! listening)
        model.addChangeListener (this);
    listening = true;
    refresh();
}

void InstanceStatusView::stop()
{
    if (listening)
        model.removeChangeListener (this);
    listening = false;
}

void InstanceStatusView::refresh()
{
    const auto previous = texts;
    texts = makeInstanceStatusTexts (model.getStatus());
    // The lock line is not on screen: the debug log keeps each change of it.
    if (texts.instanceText != previous.instanceText || texts.lockText != previous.lockText)
        juce::Logger::writeToLog ("[instance-status] " + texts.instanceText
                                  + (texts.lockText.isNotEmpty() ? " | " + texts.lockText : juce::String()));
    // The heartbeat hands the instance text to the status bar; the lock
    // warning and the coordination text are not shown anywhere.
    if (applyEditLock)
        applyEditLock();
}

} // namespace tarvelo
