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
    // [+ the open cue pad editor takes setSession.isSetWritable() and setSession.editLockNoticeText()]
}

void MainComponent::refreshInstanceStatusDisplay()
{
    instanceStatusTexts = makeInstanceStatusTexts (instanceStatus.getStatus());
    // [+ the status bar shows the four values and repaints]
    applyEditLockToEditor();
}

void MainComponent::showBankLimitReached (const juce::String& action)
{
    const auto limit = juce::String (SetModel::maxBankCount);
    showStatusMessage ("Bank limit (" + limit + ") reached - " + action + " blocked.");
    juce::Logger::writeToLog ("[message-box] Bank limit reached");
    messageBoxes->show (MessageBoxes::Icon::information, "Bank limit reached",
                        "Tarvelo Sets are limited to " + limit + " Banks. " + action
                            + " would exceed that limit, so it was not performed.\n\nDelete one or more Banks to get below "
                            + limit + ", then try again.");
}

} // namespace tarvelo
