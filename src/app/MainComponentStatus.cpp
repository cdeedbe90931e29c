// MainComponent: the status line, and the views of the instance status and
// the edit lock (the rules live in SetSessionFlows).
#include "app/MainComponent.h"

namespace tarvelo
{

void MainComponent::applyStatusUpdate (const StatusUpdate& update)
{
    if (statusUpdateObserver)
        statusUpdateObserver (update);
    if (update.remember)
    {
        currentStatusText = update.status;
        ++statusRevision;
    }
    if (update.notification.isEmpty())
        return;
    juce::Logger::writeToLog ("[status] " + update.notification);
    statusBar.pushNotification (update.notification);
}

void MainComponent::showStatusMessage (const juce::String& text)
{
    applyStatusUpdate ({ text, text, true });
}


void MainComponent::applyEditLockToEditor()
{
    cuePadEditor.applyEditLockToEditor();
}

void MainComponent::refreshInstanceStatusDisplay()
{
    instanceStatusTexts = makeInstanceStatusTexts (instanceStatus.getStatus());
    // [+ the status bar shows the four values and repaints]
    applyEditLockToEditor();
}

} // namespace tarvelo
