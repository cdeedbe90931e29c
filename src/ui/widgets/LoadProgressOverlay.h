#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace tarvelo
{

// The "Loading set" card in the bottom-right corner while a Set loads. It
// takes no mouse clicks. The owner sets the texts (then calls resized()),
// shows or hides the progress bar and the overlay; setProgress may be called
// from any thread.
class LoadProgressOverlay final : public juce::Component, private juce::Timer
{
public:
    LoadProgressOverlay();
    ~LoadProgressOverlay() override;

    void setProgress (double fraction) noexcept { progressValue.store (fraction, std::memory_order_relaxed); }
    double getProgress() const noexcept { return progressValue.load (std::memory_order_relaxed); }
    void setProgressBarVisible (bool shouldBeVisible);
    bool isProgressBarVisible() const { return progressBar.isVisible(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    juce::Rectangle<int> getCardArea() const noexcept { return card; }
    juce::Rectangle<int> getProgressBarArea() const { return progressBar.getBounds(); }

    juce::String detailText, secondaryText;

private:
    void timerCallback() override;
    void updateTimer();
    void applyBarColours();
    juce::String shownDetail() const { return detailText.isEmpty() ? juce::String ("Working...") : detailText; }

    std::atomic<double> progressValue { 0.0 };
    double shownProgress = 0.0;   // read by the progress bar on the message thread
    juce::ProgressBar progressBar { shownProgress };
    juce::Rectangle<int> card;
};

} // namespace tarvelo
