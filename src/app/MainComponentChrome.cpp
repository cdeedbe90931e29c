// MainComponent: the window chrome it owns (title bar, toolbar, sidebars and
// status bar): what the heartbeat writes into them, the window's maximised
// state, and the tool windows the chrome opens.
#include "app/MainComponent.h"

namespace tarvelo
{

void MainComponent::updateStatusBarSnapshot()
{
    auto& bar = statusBar;
    bar.audioOn = audioEngine.getSampleRate() > 0.0 && audioEngine.getBlockSize() > 0;
    bar.outputLatencyMs = audioEngine.getOutputLatencyMs();
    bar.statusText = currentStatusText.isNotEmpty() ? currentStatusText : juce::String ("Idle");
    const auto& resources = runtime.resourceSampler.lastResult();
    bar.cpuPercent = resources.processorLoadPercent;
    bar.ramMegabytes = resources.privateWorkingSetMiB;
    bar.diskMegabytesPerSecond = resources.ioRateMiBPerSecond;
    bar.instanceText = instanceStatusTexts.instanceText;
    bar.repaint();
}

} // namespace tarvelo
