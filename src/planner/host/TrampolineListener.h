#pragma once

#include "planner/PlannerInterfaces.h"
#include "planner/host/HostInterfaces.h"

#include <memory>
#include <mutex>

namespace tarvelo::host
{

// Whether the planner's notifications may still reach their listener. The
// lock is held by a callback across its check and its call, and by whoever
// clears the flag, so a listener is never inside a callback once the flag
// has been cleared: its owner may then free it. Shared by the trampoline
// and every callback it queued.
struct ListenerAliveFlag
{
    std::mutex lock;
    bool alive = true; // guarded by lock
};

// Forwards the planner's notifications, raised on its own threads, to a
// listener on the message thread, as long as the host has not been stopped.
// Owned by the planner host.
class TrampolineListener final : public IPlannerListener
{
public:
    TrampolineListener (IMessagePoster& messagePoster, IPlannerListener& uiListener)
        : poster (messagePoster), target (uiListener)
    {
    }
    // Clears the flag: queued callbacks are dropped.
    ~TrampolineListener() override { markDead(); }

    void onContractReady (std::uint64_t epoch) override;
    void onContractDegraded (std::uint64_t epoch, std::uint64_t count) override;
    void onCueFaulted (std::uint64_t cueId) override;

    // Clears the alive flag; waits for a callback that is inside the
    // listener to return first. Any thread but one inside a callback.
    void markDead();
    bool isAlive() const;

private:
    template <typename Call>
    void forward (Call call);

    IMessagePoster& poster;
    IPlannerListener& target;
    std::shared_ptr<ListenerAliveFlag> flag = std::make_shared<ListenerAliveFlag>();
};

} // namespace tarvelo::host
