#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

class StatusBarComponent;

// The main window's status line: the status the program remembers (the
// title bar and the heartbeat read it back) and the notifications that
// flash in the status bar and go to the log as "[status] ...".
//
// Owned by the main component. Message thread only.
class StatusLine final
{
public:
    // `status` is remembered as the current status (when `remember`),
    // `notification` flashes in the status bar.
    struct Update
    {
        juce::String status;
        juce::String notification;
        bool remember = true;
    };

    explicit StatusLine (StatusBarComponent& bar) : statusBar (bar) {}

    void apply (const Update& update);
    // A plain text as both status and notification.
    void show (const juce::String& text) { apply ({ text, text, true }); }

    const juce::String& current() const noexcept { return currentText; }
    // Counts the remembered updates.
    int revision() const noexcept { return revisionCount; }
    // Seam for tests: every update `apply` receives, before it is applied.
    void setObserver (std::function<void (const Update&)> f) { observer = std::move (f); }

private:
    StatusBarComponent& statusBar;
    juce::String currentText;
    int revisionCount = 0;
    std::function<void (const Update&)> observer;
};

} // namespace tarvelo
