/*
 * Turns the instance status model into display texts and reapplies the edit lock on each refresh,
 * listening to the model between start and stop.
 */
#include "app/InstanceStatusView.h"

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
    // The flag keeps a repeated start from registering twice and lets the destructor call stop
    // again.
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
    texts = makeInstanceStatusTexts (model.getStatus());
    // [+ the status bar shows the four values and repaints]
    if (applyEditLock)
        applyEditLock();
}

} // namespace tarvelo
