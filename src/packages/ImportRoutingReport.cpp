/*
 * Compares the routes an import asks for with the buses this machine can use, and condenses the
 * differences into counts, sentences and one status. collectImportRoutingWarnings goes through the
 * Set, the Banks and the cue pads in that order, and sorts a bad route into fallback (no such
 * target) or warning (a real bus that is unusable here). summaryText and toJson only read the
 * finished report, whose status is set once the counts are complete.
 */
#include "packages/ImportRoutingReport.h"

#include "audio/engine/BusRouting.h"

#include <set>

namespace tarvelo
{

namespace
{
constexpr int maxRoutingMessages = 8;

juce::String plural (int count, const char* noun)
{
    return juce::String (count) + " " + noun + (count == 1 ? "" : "s");
}

// Headphones is never a route target, and only 0..5 exist.
bool isUnknownRouteBus (int bus)
{
    return bus < 0 || bus >= outputBusCount || bus == headphonesBus;
}
} // namespace

bool LocalBusState::isUsable (int bus) const
{
    // The range check comes first because it guards both the array index and the shift below.
    if (! juce::isPositiveAndBelow (bus, outputBusCount) || ! enabled[(size_t) bus])
        return false;
    // Bus 3 tests the bit of value 8, so a mask of 10 (binary 1010) rules out buses 1 and 3.
    const auto bit = std::uint32_t (1) << bus;
    return (unavailableBusMask & bit) == 0 && (auxDeviceBusMask & bit) == 0;
}

LocalBusState LocalBusState::of (const BusRouting& routing)
{
    LocalBusState state;
    for (int bus = 0; bus < outputBusCount; ++bus)
        state.enabled[(size_t) bus] = routing.isEnabled (bus);
    state.unavailableBusMask = routing.muted();
    state.auxDeviceBusMask = routing.aux();
    return state;
}

juce::String ImportRoutingReport::summaryText() const
{
    if (status == 0)
        return "Routing: OK";
    // One Bank routed to a missing bus and two cue pads on a disabled one make 3 issues: 2 cue
    // pads across 1 bank, of which 1 will fall back to Master.
    const auto issues = routingWarningCount + routingFallbackCount;
    auto text = "Routing: " + plural (issues, "issue") + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "))
                + plural (affectedCueCount, "cue pad");
    if (affectedBankCount > 0)
        text << " across " << plural (affectedBankCount, "bank");
    if (routingFallbackCount > 0)
        text << " (" << routingFallbackCount << " will fall back to Master)";
    return text;
}

juce::var ImportRoutingReport::toJson() const
{
    auto* object = new juce::DynamicObject();
    // The var takes a reference at once, so the object is owned before any property is set.
    const juce::var json (object);
    object->setProperty ("routing_status", status == 1 ? "warnings" : status == 2 ? "fallback_applied" : "ok");
    object->setProperty ("routing_warning_count", routingWarningCount);
    object->setProperty ("routing_fallback_count", routingFallbackCount);
    object->setProperty ("affected_bank_count", affectedBankCount);
    object->setProperty ("affected_cue_count", affectedCueCount);
    object->setProperty ("headphones_requested_but_disabled", headphonesRequestedButDisabled);
    return json;
}

ImportRoutingReport collectImportRoutingWarnings (const ImportRoutingInput& input, const LocalBusState& local)
{
    ImportRoutingReport report;
    // Being sets, these count a Bank or cue pad with several problems once, although each problem
    // raises the issue counts. Banks that share a name also count once.
    std::set<juce::String> affectedBanks, affectedCues;
    const bool headphonesUsable = local.isUsable (headphonesBus);
    const auto dash = juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));

    auto fallback = [&report]
    {
        ++report.routingFallbackCount;
        ++report.perBusWarnings[(size_t) outputBusCount];
    };
    auto unusable = [&report] (int bus)
    {
        ++report.routingWarningCount;
        ++report.perBusWarnings[(size_t) bus];
    };
    // Leaves perBusWarnings alone, so its slots can add up to less than the warning and fallback
    // totals together.
    auto headphonesConflict = [&report]
    {
        report.headphonesRequestedButDisabled = true;
        ++report.routingWarningCount;
    };

    if (input.setDefaultsPresent)
    {
        const auto bus = input.setDefaultBus;
        // This test has to come before isUsable, which is false for unknown buses too: unusable()
        // would then index perBusWarnings with a bus such as 9 or -1.
        if (isUnknownRouteBus (bus))
        {
            fallback();
            report.warnings.add ("Set default route is an unknown bus - imported cues that inherit will play on Master only.");
        }
        else if (! local.isUsable (bus))
        {
            unusable (bus);
            report.warnings.add ("Set default route points at " + outputBusName (bus) + " (disabled on this machine).");
        }
        if (input.setDefaultCueToHeadphones && ! headphonesUsable)
        {
            headphonesConflict();
            report.warnings.add ("Set default cue-to-headphones is on, but Headphones bus is disabled here.");
        }
    }

    for (const auto& bank : input.banks)
    {
        // A Bank that does not route explicitly is skipped whole, its cue-to-headphones flag
        // included; a cue pad's flag below is checked whatever its mode.
        if (bank.routingMode != 1)
            continue;
        const auto quoted = "Bank \"" + bank.name + "\"";
        if (isUnknownRouteBus (bank.defaultBus))
        {
            fallback();
            affectedBanks.insert (bank.name);
            report.warnings.add (quoted + " default route is an unknown bus" + dash
                                 + "imported cues that inherit will play on Master only.");
        }
        else if (! local.isUsable (bank.defaultBus))
        {
            unusable (bank.defaultBus);
            affectedBanks.insert (bank.name);
            report.warnings.add (quoted + " default route points at " + outputBusName (bank.defaultBus)
                                 + " (disabled on this machine).");
        }
        if (bank.defaultCueToHeadphones && ! headphonesUsable)
        {
            headphonesConflict();
            affectedBanks.insert (bank.name);
            report.warnings.add (quoted + " cue-to-headphones is on, but Headphones bus is disabled here.");
        }
    }

    // Cue pads raise counts but add no sentence, so the warnings grow with the number of Banks,
    // not of cue pads.
    for (const auto& cue : input.cues)
    {
        const auto key = cue.bankKey + "@" + cue.cueKey;
        if (cue.routingMode == 1)
        {
            if (isUnknownRouteBus (cue.outputBus))
            {
                fallback();
                affectedCues.insert (key);
            }
            else if (! local.isUsable (cue.outputBus))
            {
                unusable (cue.outputBus);
                affectedCues.insert (key);
            }
        }
        if (cue.cueToHeadphones && ! headphonesUsable)
        {
            headphonesConflict();
            affectedCues.insert (key);
        }
    }

    report.affectedBankCount = (int) affectedBanks.size();
    report.affectedCueCount = (int) affectedCues.size();
    // Fallbacks outrank warnings: 1 fallback and 5 warnings give status 2.
    report.status = report.routingFallbackCount > 0 ? 2 : report.routingWarningCount > 0 ? 1 : 0;

    if (report.warnings.size() > maxRoutingMessages)
    {
        // Eleven sentences become the first eight plus one saying that 3 more exist, so the list
        // ends with at most nine entries.
        const auto more = report.warnings.size() - maxRoutingMessages;
        report.warnings.removeRange (maxRoutingMessages, more);
        report.warnings.add (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6 and ")) + juce::String (more)
                             + " more routing warning(s).");
    }
    return report;
}

} // namespace tarvelo
