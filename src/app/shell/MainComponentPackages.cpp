// The package operations: the frame's callbacks into the rest of the main
// component.
#include "app/shell/MainComponent.h"

#include "app/shell/AppPaths.h"

namespace tarvelo
{

PackageOperationFrame::Callbacks MainComponent::makePackageFrameCallbacks()
{
    PackageOperationFrame::Callbacks callbacks;
    callbacks.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    callbacks.setActivityText = [this] (const juce::String& text) { statusBar.setActivityText (text); };
    callbacks.stopAutoSave = [this] { setSession.saving.cancelAutoSave(); };
    callbacks.resumeAutoSave = [this]
    {
        if (setSession.saving.isDirty())
            setSession.saving.scheduleAutoSave();
    };
    callbacks.closeSetSettingsWindow = [this] { setSettingsFlows.closeWindowNow(); };
    return callbacks;
}

SetPackageExportFlows MainComponent::makeSetPackageExportFlows()
{
    return SetPackageExportFlows ({ packageFrame, packageWorker, packageJournal, setModel, setSession, setHistory,
                                    fileChoosers, messageBoxes, app::stagingRoot (platform::appDataRoot()) },
                                  { [this] { return static_cast<juce::Component*> (this); } });
}

} // namespace tarvelo
