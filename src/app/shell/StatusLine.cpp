/*
 * Hands each update to the observer first, then stores the status and raises the revision if
 * asked, and last logs and flashes a non-empty notification.
 */
#include "app/shell/StatusLine.h"

#include "ui/chrome/StatusBarComponent.h"

namespace tarvelo
{

void StatusLine::apply (const Update& update)
{
    if (observer)
        observer (update);
    if (update.remember)
    {
        currentText = update.status;
        ++revisionCount;
    }
    if (update.notification.isEmpty())
        return;
    juce::Logger::writeToLog ("[status] " + update.notification);
    statusBar.pushNotification (update.notification);
}

} // namespace tarvelo
