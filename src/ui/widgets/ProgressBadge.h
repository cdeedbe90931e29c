#pragma once

#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvelo
{

// Progress written by a worker thread and read by the badge's timer: a
// fraction 0..1, or negative while the worker cannot tell.
using SharedProgress = std::shared_ptr<std::atomic<double>>;

// A passive card in the bottom-right corner of the main window that follows a
// background job: title, percentage, detail, a rotating status word and a
// track. Owned by the main component, which shows and hides it.
class ProgressBadgeComponent : public juce::Component, public juce::Timer
{
public:
    ProgressBadgeComponent();
    ~ProgressBadgeComponent() override;

    virtual int footerHeight() const { return 0; }
    virtual int preferredHeight() const { return 140; }

    // Stops the timer, drops the source and hides the badge.
    void hideBadge();

    void paint (juce::Graphics&) override;
    // One animation step (every 24 ms while shown).
    void timerCallback() override;

    // The text shown for the progress: "42%", "<1%" for a little above 0.
    static juce::String percentageText (double progress);
    juce::String currentStatusWord() const;

    juce::String title, detail;
    float phase = 0.0f;
    double progress = 0.0;
    bool determinate = false;
    bool hiddenByUser = false;
    int bottomInset = 26;
    juce::uint32 shownAt = 0;
    bool hidePending = false;
    SharedProgress progressSource;
    double initialFraction = 0.0;
    int wordIndex = 0, tickCount = 0;

    // Milliseconds of the system clock; tests may replace it.
    std::function<juce::uint32()> clockMs;

protected:
    juce::uint32 now() const;
};

// The badge for imports and package operations, with a close ("Hide
// progress") button and an optional "Cancel" button.
class ImportProgressBadge final : public ProgressBadgeComponent
{
public:
    ImportProgressBadge();
    ~ImportProgressBadge() override;

    int footerHeight() const override { return cancelHandler ? 38 : 0; }
    int preferredHeight() const override { return cancelHandler ? 158 : 140; }

    void begin (const juce::String& newTitle);
    void setProgressSource (SharedProgress source, double initialFractionToShow);
    void setCancelHandler (std::function<void()> handler);
    void finish();
    void placeInParent();
    // A badge the operator hid comes back while its work still runs.
    void showAgain();

    void resized() override;

    juce::Button& getCloseButton() noexcept { return *closeButton; }
    FooterButton& getCancelButton() noexcept { return cancelButton; }

    std::function<void (bool hidden)> onHiddenChanged;

    class CloseButton;

private:
    void hideByUser();
    void hideButtons();

    std::function<void()> cancelHandler;
    std::unique_ptr<juce::Button> closeButton;
    FooterButton cancelButton { FooterButton::cancel, "Cancel" };
};

} // namespace tarvelo
