/*
 * Decides how much of each candidate sample should be resident, without loading or evicting
 * anything itself. Each candidate is scored and the list is sorted best first; planSampleResidency
 * then walks it once, giving the Full tier to pinned candidates and to those whose bytes still
 * fit, and Head to the others. The score settles who is asked first, while the pin overrides the
 * byte limit. The remaining functions turn tiers and reason bits into text.
 */
#include "audio/cache/ResidencyPlan.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvelo
{

namespace
{
struct Scored
{
    // Points into the input's candidate list, which must stay unchanged while the plan is built.
    const ResidencyCandidate* candidate = nullptr;
    float score = 0.0f;
    std::uint32_t reasons = 0;
    bool pinnedFull = false;
};

Scored scoreCandidate (const ResidencyCandidate& c)
{
    namespace R = ResidencyReason;
    Scored s;
    s.candidate = &c;
    // The weights add up: visible in the current set with a heat of 30 scores 1830, below a
    // playing one at 2000, but urgent and visible reaches 2500.
    float score = c.playing ? 2000.0f : 0.0f;
    if (c.urgentInflight)
        score += 1500.0f;
    if (c.visible)
        score += 1000.0f;
    if (c.currentSet)
        score += 800.0f;
    if (c.justAssigned)
        score += 700.0f;
    if (c.fullInflight)
        score += 500.0f;
    if (c.lengthPenalty)
        score -= 200.0f;
    s.score = score + c.heat;

    // Two bits are inverted or derived: head-ineligible, and cold for neither visible nor in the
    // current set. Cooldown and within-residency are only reported; they change neither score nor
    // pin.
    const std::pair<bool, std::uint32_t> flags[] = {
        { c.playing, R::playing },         { c.visible, R::visible },
        { c.currentSet, R::currentSet },   { c.urgentInflight, R::urgentInflight },
        { c.fullInflight, R::fullInflight }, { c.justAssigned, R::justAssigned },
        { ! c.headEligible, R::headIneligible }, { c.withinResidency, R::withinResidency },
        { c.cooldown, R::cooldown },       { c.lengthPenalty, R::lengthPenalty },
        { ! c.visible && ! c.currentSet, R::cold },
    };
    for (auto& [set, bit] : flags)
        if (set)
            s.reasons |= bit;

    // A candidate that cannot use a head is pinned too, as it has no smaller form to fall back on.
    s.pinnedFull = c.playing || c.urgentInflight || c.fullInflight || c.justAssigned || ! c.headEligible;
    return s;
}
} // namespace

ResidencyPlan planSampleResidency (const ResidencyInput& input)
{
    ResidencyPlan plan;
    plan.generation = input.generation;
    plan.stableSetId = input.stableSetId;
    plan.budgetBytes = input.budgetBytes;

    std::vector<Scored> scored;
    scored.reserve (input.candidates.size());
    for (auto& c : input.candidates)
        scored.push_back (scoreCandidate (c));
    // Stable, so equal scores keep their input order and the same input gives the same plan.
    std::stable_sort (scored.begin(), scored.end(), [] (const Scored& a, const Scored& b) { return a.score > b.score; });

    // Heads are reserved first; full samples share what is left.
    std::uint64_t allowance = 0;
    bool unlimited = false;
    if (input.budgetBytes > 0)
    {
        const auto total = static_cast<std::uint64_t> (static_cast<double> (input.fullFraction) * static_cast<double> (input.budgetBytes));
        std::uint64_t headReserve = 0;
        // Counts every eligible head, even of candidates that end up Full. With a budget of 1000,
        // a fraction of 0.75 and heads of 150, full samples share 600.
        for (auto& c : input.candidates)
            if (c.headEligible && c.headBytes > 0)
                headReserve += static_cast<std::uint64_t> (c.headBytes);
        // Tested first because the unsigned subtraction would wrap.
        allowance = headReserve >= total ? 0 : total - headReserve;
    }
    else
    {
        // Without a budget everything fits, unless the cache is over its mark: then the allowance
        // stays 0.
        unlimited = ! input.cacheOver95Percent;
    }

    plan.entries.reserve (scored.size());
    std::uint64_t runningFull = 0;
    for (auto& s : scored)
    {
        const auto& c = *s.candidate;
        const auto bytes = static_cast<std::uint64_t> (std::max<std::int64_t> (0, c.fullBytes));
        // A miss does not end the walk. With an allowance of 600 and sizes 400, 300 and 150, the
        // first and third fit.
        const bool fits = bytes == 0 || unlimited || runningFull + bytes <= allowance;

        auto tier = ResidencyTier::Metadata;
        if (s.pinnedFull || fits)
        {
            tier = ResidencyTier::Full;
            // Pinned bytes count as well, and may use up or overrun the allowance for those after
            // them.
            runningFull += bytes;
            plan.fullBytes += bytes;
        }
        else if (c.headEligible)
        {
            tier = ResidencyTier::Head;
            plan.headBytes += static_cast<std::uint64_t> (std::max<std::int64_t> (0, c.headBytes));
        }
        plan.entries.push_back ({ c.cartId, c.bankId, static_cast<std::int32_t> (tier), s.score, s.reasons, c.fullBytes,
                                  c.visible, c.urgentInflight, c.playing });
    }
    return plan;
}

juce::String residencyTierName (std::int32_t tier)
{
    switch (tier)
    {
        case static_cast<std::int32_t> (ResidencyTier::Metadata): return "Metadata";
        case static_cast<std::int32_t> (ResidencyTier::Head): return "Head";
        case static_cast<std::int32_t> (ResidencyTier::Full): return "Full";
        default: return "?";
    }
}

juce::String formatResidencyReasons (std::uint32_t reasons)
{
    // The position in this list is the bit number, so a mask of 5 gives "playing,current-set".
    // Higher bits are ignored.
    static constexpr std::array<const char*, 11> names { "playing", "visible", "current-set", "urgent-inflight",
                                                         "full-inflight", "just-assigned", "head-ineligible",
                                                         "within-residency", "cooldown", "length-penalty", "cold" };
    juce::StringArray set;
    for (size_t bit = 0; bit < names.size(); ++bit)
        if ((reasons & (1u << bit)) != 0)
            set.add (names[bit]);
    return set.isEmpty() ? juce::String ("none") : set.joinIntoString (",");
}

} // namespace tarvelo
