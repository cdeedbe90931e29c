#pragma once

#include <functional>

namespace tarvelo
{

// Where a readiness sweep stopped, and whether it stopped early.
struct BadgeSweep
{
    int cursor = 0;
    bool morePending = false;
};

// Visits `count` pads once each, in order from `cursor` (taken modulo the
// count) and wrapping around, calling `update` with each index; `update`
// answers whether the pad's badge changed. The sweep stops after the visit
// that makes the sixth change, so a burst of results repaints a few pads
// per heartbeat tick; it then reports more pending. The returned cursor is
// the index after the last visited pad.
BadgeSweep sweepBadges (int count, int cursor, const std::function<bool (int index)>& update);

} // namespace tarvelo
