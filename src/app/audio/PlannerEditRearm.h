#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

class PlannerHostManager;

// The wait for a bound pad's cue to warm again after an edit changed its
// region or loop flag: logs what the planner holds for the pad right after
// the edit, then, polled from the heartbeat, once more when the new cue is
// warm, when 30 s pass, or when the binding it waited for went away (the
// pad was rebound or unbound, another Set opened, the host was rebuilt).
// One pad at a time: a new edit replaces the wait. Owned by PlannerFlows;
// message thread only.
class PlannerEditRearm final
{
public:
    static constexpr double timeoutMs = 30000.0;

    // `setPath` is the open Set's file path, `nowMs` the millisecond counter.
    void begin (const PlannerHostManager& manager, std::int32_t cartId, std::int32_t stateBefore, bool trimChanged,
                bool loopChanged, const juce::String& setPath, std::uint32_t nowMs);
    void poll (const PlannerHostManager& manager, const juce::String& setPath, std::uint32_t nowMs);
    bool isPending() const noexcept { return pending; }

private:
    bool pending = false;
    std::int32_t cartId = -1;
    std::uint64_t cueId = 0;
    std::int32_t epoch = 0;
    juce::String setPath;
    double startedMs = 0.0;
};

} // namespace tarvelo
