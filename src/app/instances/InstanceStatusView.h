#pragma once

#include "app/support/InstanceStatus.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace tarvelo
{

// The instance status of this program and the texts the title and status bars
// show for it. The Set session and the settings change the snapshot; each
// change recomputes the texts and applies the edit lock to the open cue pad
// editor. Owned by the main component. Message thread only.
class InstanceStatusView final : private juce::ChangeListener
{
public:
    // `applyEditLock`: runs after every change (the editor follows the lock).
    explicit InstanceStatusView (std::function<void()> applyEditLock);
    ~InstanceStatusView() override;

    // Starts following the snapshot with `initial`, and shows it.
    void start (const InstanceStatus& initial);
    // Stops following it (the shutdown, before the editor goes).
    void stop();
    // Recomputes the texts and applies the edit lock.
    void refresh();

    InstanceStatusModel& getModel() noexcept { return model; }
    const InstanceStatusTexts& getTexts() const noexcept { return texts; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    InstanceStatusModel model;
    InstanceStatusTexts texts;
    std::function<void()> applyEditLock;
    bool listening = false;
};

} // namespace tarvelo
