// MainComponent: the views of the instance status and the edit lock (the rules live in SetSessionFlows).
#include "app/MainComponent.h"

namespace tarvelo
{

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
