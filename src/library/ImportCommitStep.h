#pragma once

#include "library/ImportDeliveryState.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tarvelo
{

// The message-thread half of one asynchronous import run: a step that the
// run's workers (and the step itself) ask for whenever new work is queued,
// posted at most once at a time. The posted message holds the step weakly
// and the run's delivery gate strongly, and runs the step only while the
// gate is armed; a failed post ends the run by delivering the gate. Made
// with std::make_shared by the flow that starts the run; held by the flow's
// run state and by nothing else, so a run that is gone leaves its posted
// messages with nothing to do.
class ImportCommitStep final : public std::enable_shared_from_this<ImportCommitStep>
{
public:
    using Body = std::function<void()>;
    // Hands a message to the message thread; false when it could not.
    using Poster = std::function<bool (std::function<void()>)>;

    // `post` empty: juce::MessageManager::callAsync.
    ImportCommitStep (std::shared_ptr<ImportDeliveryState> delivery, Body body, Poster post = {});

    ImportCommitStep (const ImportCommitStep&) = delete;
    ImportCommitStep& operator= (const ImportCommitStep&) = delete;

    // Any thread. True when this call posted the step; false when one is
    // already posted, the gate is no longer armed or the post failed (the
    // gate is then delivered).
    bool schedule();
    // Message thread: the step, under the gate (clears the posted flag
    // first, so work arriving meanwhile posts one more step).
    void runIfArmed();
    bool isPosted() const noexcept { return posted.load(); }
    const std::shared_ptr<ImportDeliveryState>& getDelivery() const noexcept { return delivery; }

private:
    const std::shared_ptr<ImportDeliveryState> delivery;
    const Body body;
    const Poster post;
    std::atomic<bool> posted { false };
};

} // namespace tarvelo
