#pragma once

#include "analysis/MediaReanalysisCoordinator.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvelo
{

class ImportGate;
class MediaLibrary;
class MessageBoxes;
class WaveformProvider;

// What the re-analysis run works on, lent by the main component (or a test).
// The import gate owns the badge: a run starts only while no import,
// package operation or Reset Library holds it, and holds it until it ends.
struct ReanalysisServices
{
    MediaLibrary& mediaLibrary;
    WaveformProvider& waveformProvider;
    ImportProgressBadge& badge;
    std::unique_ptr<MessageBoxes>& messageBoxes;
    ImportGate& importGate;
};

struct ReanalysisCallbacks
{
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<juce::Component*()> dialogParent;
    // Builds the coordinator; empty for the real one. Tests hand one that
    // throws, as the real one does when no decode worker starts.
    std::function<std::unique_ptr<MediaReanalysisCoordinator> (MediaReanalysisCoordinator::Callbacks)>
        makeCoordinator;
};

// Re-analysis of the whole media library: the confirmation, the one
// coordinator (built at the first run, kept for every later one) wired to
// the library, the playable-file lookup and the waveform provider, the
// progress badge with Cancel (taken from the import gate, refused in the
// status line while another run holds it), the 100 ms pump, the outcome
// text and the two performance log lines. Owned by the main component;
// message thread. Destroying it stops the running decodes within a block.
class ReanalysisFlows final
{
public:
    ReanalysisFlows (ReanalysisServices services, ReanalysisCallbacks callbacks);
    ~ReanalysisFlows();

    // The Library page's "Re-analyze" entry: asks first, then starts.
    void beginReanalyzeMediaFiles();
    // Starts a run now (the confirmation's "Re-analyze").
    void startReanalyzeRun();
    // One timer step: pumps the coordinator, reports a finished run.
    void pumpReanalyzeRun();

    bool isRunning() const { return coordinator != nullptr && coordinator->isRunning(); }
    bool hasCoordinator() const noexcept { return coordinator != nullptr; }
    bool isPumpTimerRunning() const { return pumpTimer.isTimerRunning(); }
    const MediaReanalysisCoordinator* getCoordinator() const noexcept { return coordinator.get(); }
    std::shared_ptr<std::atomic<bool>> getCancelFlag() const { return cancelFlag; }
    SharedProgress getProgress() const { return progress; }

    static juce::String outcomeText (const MediaReanalysisCoordinator::Counts& counts);
    static juce::String formatPerfLine (const MediaReanalysisCoordinator::Counts& counts,
                                        const MediaReanalysisCoordinator::Stats& stats);
    static juce::String formatPhasesLine (const MediaReanalysisCoordinator::Stats& stats);

private:
    class PumpTimer final : public juce::Timer
    {
    public:
        std::function<void()> onTick;
        void timerCallback() override
        {
            if (onTick)
                onTick();
        }
    };

    MediaReanalysisCoordinator::Callbacks makeCoordinatorCallbacks();
    void showStatus (const juce::String& text);
    // True (and the status says why) while another run holds the badge.
    bool refuseWhileBadgeHeld();

    ReanalysisServices services;
    ReanalysisCallbacks host;
    std::unique_ptr<MediaReanalysisCoordinator> coordinator;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    SharedProgress progress;
    PumpTimer pumpTimer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ReanalysisFlows)
    JUCE_DECLARE_NON_COPYABLE (ReanalysisFlows)
};

} // namespace tarvelo
