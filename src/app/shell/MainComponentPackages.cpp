#include "app/shell/MainComponent.h"

namespace tarvelo
{

SetPackageImportFlows MainComponent::makeSetPackageImports()
{
    SetPackageImportFlows::Services services { packageWorker, packageJournal, mediaLibrary, setsRegistry,
                                               audioEngine.busRouting, messageBoxes, fileChoosers, platform::appDataRoot() };
    SetPackageImportFlows::Callbacks host;
    host.showStatus = [this] (const juce::String& status, const juce::String& notification)
    { statusLine.apply ({ status, notification, true }); };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    host.openSetFile = [this] { return setSession.switching.isSetFileOpen() ? setSession.switching.getOpenSetFile() : juce::File(); };
    host.confirmDiscardCurrent = [this] (std::function<void()> continuation)
    { setSession.saving.confirmDiscardCurrent (std::move (continuation)); };
    host.loadSetFile = [this] (const juce::File& file)
    { setSession.switching.loadSetFile (file, true, nullptr, SetLoadRecovery::None); };
    host.registerAsCopy = [this] (const juce::File& file) { setSession.opening.registerAsCopy (file); };
    host.refreshSetsList = [this] { sidebarFlows.refreshSetsListAsync(); };

    // The progress display on the shared badge; Cancel answers one click.
    host.beginProgress = [this] (const juce::String& title, const juce::String& stage,
                                 std::shared_ptr<std::atomic<double>> progress, double initial,
                                 const juce::String& cancelText, std::function<void()> onCancel)
    {
        importProgressBadge.begin (title);
        importProgressBadge.detail = stage;
        importProgressBadge.setProgressSource (std::move (progress), initial);
        importProgressBadge.setCancelHandler ([this, cancelText, onCancel = std::move (onCancel)]
        {
            importProgressBadge.setCancelHandler ({});
            importProgressBadge.detail = cancelText;
            importProgressBadge.repaint();
            statusBar.setActivityText (cancelText);
            if (onCancel)
                onCancel();
        });
        statusBar.setActivityText (stage);
        importProgressBadge.repaint();
    };
    host.setStageText = [this] (const juce::String& text)
    {
        statusBar.setActivityText (text);
        importProgressBadge.detail = text;
        importProgressBadge.repaint();
    };
    host.setProgress = [this] (double fraction)
    {
        importProgressBadge.setProgressSource ({}, 0.0);
        importProgressBadge.setProgressSource (std::make_shared<std::atomic<double>> (fraction), fraction);
        importProgressBadge.repaint();
    };
    host.endProgress = [this]
    {
        importProgressBadge.setCancelHandler ({});
        statusBar.setActivityText ({});
        importProgressBadge.finish();
    };
    host.makeSuppressedCleanup = [this] (const juce::String&, const juce::String& message, std::function<void()> discard,
                                         std::function<juce::String()> cleanupText) -> std::function<void()>
    {
        // Runs where the worker abandons the job; everything it touches is
        // posted to the message thread.
        return [safe = juce::WeakReference<MainComponent> (this), message, discard, cleanupText]
        {
            juce::MessageManager::callAsync ([safe, message, discard, cleanupText]
            {
                if (discard)
                    discard();
                const auto text = cleanupText ? cleanupText() : message;
                if (auto* self = safe.get())
                {
                    self->importProgressBadge.setCancelHandler ({});
                    self->statusBar.setActivityText ({});
                    self->importProgressBadge.finish();
                    self->showStatusMessage (text.isNotEmpty() ? text : message);
                }
            });
        };
    };
    host.isOtherOperationBusy = [this] { return importGate.worker.isBusy(); };
    return SetPackageImportFlows (std::move (services), std::move (host));
}

} // namespace tarvelo
