#pragma once

#include "model/SetShadowValidation.h"
#include "model/SetSnapshot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace tarvelo
{

// Cue heat: how much a cue pad was played and how recently, from the Set's
// stored cue usage rows. A play just now counts 200 x the row's score, and
// the heat halves for every 48 hours without a play. Pure functions, run
// on the Set loader's thread and, for the shadow check, on the message thread.

using CueHeatTable = std::map<std::int32_t, float>; // cart id -> heat; no entry = 0

inline constexpr double cueHeatDecayPerSecond = 4.011268406018202e-6; // ln 2 / (48 h in seconds)
inline constexpr double cueHeatScale = 200.0;

// One entry per pad named by a usage row (score above 0, a known Bank's
// stable id, a pad with media at that slot); a later row for the same pad
// replaces an earlier one. A time stamp in the future counts as now.
CueHeatTable computeCueHeat (const std::vector<Bank>& banks, const std::vector<Cart>& carts,
                             const std::vector<CueUsageRow>& cueUsage, std::int64_t nowMs);

// One cue pad in decode order.
struct DecodePriorityCandidate
{
    std::int32_t cartId = 0;
    std::int32_t bankId = 0;
    bool visible = false;

    bool operator== (const DecodePriorityCandidate&) const = default;
};

using CueHeatLookup = std::function<float (std::int32_t cartId)>;

// Every pad with a media path exactly once: the pads of visible Banks first,
// then the others, each group hottest first; equal heats keep cart order.
std::vector<DecodePriorityCandidate> buildDecodePriorityCandidates (const std::vector<Cart>& carts,
                                                                    const CueHeatLookup& heatOf,
                                                                    const std::unordered_set<std::int32_t>& visibleBankIds);
// The model's list; null entries are skipped.
std::vector<DecodePriorityCandidate> buildDecodePriorityCandidates (const std::vector<std::unique_ptr<Cart>>& carts,
                                                                    const CueHeatLookup& heatOf,
                                                                    const std::unordered_set<std::int32_t>& visibleBankIds);

// Heat of a table (0 for pads without an entry), as a lookup.
CueHeatLookup heatLookup (const CueHeatTable& table);

// Element by element (cartId, bankId, visible); a length difference counts
// once as "candidates.size".
ShadowCartDiffResult compareDecodePriorityCandidates (const std::vector<DecodePriorityCandidate>& loaded,
                                                      const std::vector<DecodePriorityCandidate>& recomputed);

} // namespace tarvelo
