/*
 * Checks how the output routes of imported banks, cue pads and Set defaults are judged against the
 * buses this machine can use. Most tests fill an ImportRoutingInput and a LocalBusState, pass both
 * to collectImportRoutingWarnings and compare the counters, the status and the messages. A known
 * bus that cannot be used is a warning (status 1), an unknown bus is a fallback to Master (status
 * 2). Summary and JSON are also tested on reports filled by hand, and the local state on one taken
 * from the engine's BusRouting.
 */
#include "packages/ImportRoutingReport.h"

#include "audio/engine/BusRouting.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// Some messages hold characters outside ASCII, written here as UTF-8 bytes. They need
// CharPointer_UTF8, since juce::String takes a plain char pointer as ASCII.
juce::String routingText (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// The last three reach LocalBusState through different fields, but the report has to treat them
// alike.
enum class BusCondition { usable, disabled, unavailable, onAuxDevice };

// Puts one bus into the given condition and leaves the others at their defaults. Headphones are
// switched off separately, so both can apply at once.
LocalBusState stateWith (int bus, BusCondition condition, bool headphonesUsable)
{
    LocalBusState state;
    if (! headphonesUsable)
        state.enabled[headphonesBus] = false;
    // A number that is no bus has no flag to set. Returning here keeps it from being used as an
    // array index or a shift count.
    if (! juce::isPositiveAndBelow (bus, outputBusCount))
        return state;
    if (condition == BusCondition::disabled)
        state.enabled[(size_t) bus] = false;
    else if (condition == BusCondition::unavailable)
        state.unavailableBusMask |= 1u << bus;
    else if (condition == BusCondition::onAuxDevice)
        state.auxDeviceBusMask |= 1u << bus;
    return state;
}
} // namespace

TEST (ImportRoutingReportTest, BankRoutesAreCheckedAgainstEveryBusCondition)
{
    // 0 and 5 are the first and last real bus, 1 is Headphones, and -1, 6 and 7 lie outside. With
    // four conditions and the two headphone flags this makes 96 combinations.
    for (const int bus : { -1, 0, 1, 5, 6, 7 })
        for (const auto condition : { BusCondition::usable, BusCondition::disabled, BusCondition::unavailable,
                                      BusCondition::onAuxDevice })
            for (const bool headphonesUsable : { true, false })
                for (const bool wantsHeadphones : { false, true })
                {
                    SCOPED_TRACE ("bus " + std::to_string (bus) + " condition " + std::to_string ((int) condition)
                                  + " phones " + std::to_string (headphonesUsable) + " wants " + std::to_string (wantsHeadphones));
                    ImportRoutingInput input;
                    // The 1 marks the route as the bank's own. With 0 the bank would inherit, and
                    // its route would not be looked at.
                    input.banks.push_back ({ "Drums", 1, bus, wantsHeadphones });
                    const auto local = stateWith (bus, condition, headphonesUsable);
                    const auto report = collectImportRoutingWarnings (input, local);

                    // Headphones exist as a bus but are not accepted as a default route, so bus 1
                    // counts as unknown just like -1 or 6.
                    const bool unknown = bus < 0 || bus > 5 || bus == 1;
                    // Bus 1's own condition decides the Headphones check too.
                    const bool phonesOk = headphonesUsable && ! (bus == 1 && condition != BusCondition::usable);
                    const bool busWarning = ! unknown && condition != BusCondition::usable;
                    const bool phonesWarning = wantsHeadphones && ! phonesOk;

                    EXPECT_EQ (report.routingFallbackCount, unknown ? 1 : 0);
                    // Unknown buses share the slot after the real ones, whatever their number was.
                    EXPECT_EQ (report.perBusWarnings[6], unknown ? 1 : 0);
                    // One bank can raise both warnings: bus 5 disabled and headphones wanted but
                    // off gives 2 here and two messages, yet only one affected bank.
                    EXPECT_EQ (report.routingWarningCount, (busWarning ? 1 : 0) + (phonesWarning ? 1 : 0));
                    if (busWarning)
                    {
                        EXPECT_EQ (report.perBusWarnings[(size_t) bus], 1);
                    }
                    EXPECT_EQ (report.headphonesRequestedButDisabled, phonesWarning);
                    // The worse result wins: an unknown bus gives 2 even when there is a
                    // headphones warning as well.
                    EXPECT_EQ (report.status, unknown ? 2 : (busWarning || phonesWarning) ? 1 : 0);
                    EXPECT_EQ (report.affectedBankCount, (unknown || busWarning || phonesWarning) ? 1 : 0);
                    EXPECT_EQ (report.affectedCueCount, 0);
                    EXPECT_EQ (report.warnings.size(), (unknown || busWarning ? 1 : 0) + (phonesWarning ? 1 : 0));
                    if (busWarning)
                    {
                        // The route message comes before the headphones one, and its wording is
                        // the same for all three unusable conditions.
                        EXPECT_EQ (report.warnings[0], "Bank \"Drums\" default route points at "
                                                           + outputBusName (bus) + " (disabled on this machine).");
                    }
                    if (unknown)
                    {
                        EXPECT_EQ (report.warnings[0], routingText ("Bank \"Drums\" default route is an unknown bus \xe2\x80\x94 "
                                                             "imported cues that inherit will play on Master only."));
                    }
                }
}

TEST (ImportRoutingReportTest, SetDefaultsAndCuePadsFollowTheirOwnRules)
{
    LocalBusState local;
    local.enabled[headphonesBus] = false;
    local.unavailableBusMask = 1u << 3;

    ImportRoutingInput input;
    input.setDefaultsPresent = true;
    input.setDefaultBus = 3;
    input.setDefaultCueToHeadphones = true;
    input.banks.push_back ({ "Inherits", 0, 3, false }); // not explicit: skipped entirely
    input.cues.push_back ({ "A", "Kick", 3, 1, false });  // explicit, unusable
    input.cues.push_back ({ "A", "Snare", 9, 1, false }); // explicit, unknown
    input.cues.push_back ({ "A", "Hat", 3, 0, true });    // inherits, but asks for headphones
    input.cues.push_back ({ "B", "Pad", 2, 1, false });   // fine
    const auto report = collectImportRoutingWarnings (input, local);

    // The four warnings are the Set's bus 3, the Set's headphones, Kick's bus 3 and Hat's
    // headphones. Snare's bus 9 is the one fallback. Hat also names bus 3, but it inherits, so
    // that route is not counted against it.
    EXPECT_EQ (report.routingWarningCount, 4);
    EXPECT_EQ (report.routingFallbackCount, 1);
    EXPECT_EQ (report.affectedCueCount, 3);
    EXPECT_EQ (report.affectedBankCount, 0);
    EXPECT_TRUE (report.headphonesRequestedButDisabled);
    EXPECT_EQ (report.status, 2);
    // Troubles of cue pads are only counted, so the list holds just the two messages about the
    // Set's defaults.
    EXPECT_EQ (report.warnings, juce::StringArray ({ "Set default route points at Matrix 2 (disabled on this machine).",
                                                     "Set default cue-to-headphones is on, but Headphones bus is disabled here." }));
    // Issues are warnings plus fallbacks, 4 + 1. Banks are left out because none is affected.
    EXPECT_EQ (report.summaryText(), routingText ("Routing: 5 issues \xe2\x80\x94 3 cue pads (1 will fall back to Master)"));
    EXPECT_EQ (juce::JSON::toString (report.toJson(), true),
               "{\"routing_status\": \"fallback_applied\", \"routing_warning_count\": 4, \"routing_fallback_count\": 1, "
               "\"affected_bank_count\": 0, \"affected_cue_count\": 3, \"headphones_requested_but_disabled\": true}");

    input.setDefaultBus = 42;
    EXPECT_EQ (collectImportRoutingWarnings (input, local).warnings[0],
               "Set default route is an unknown bus - imported cues that inherit will play on Master only.");
}

TEST (ImportRoutingReportTest, TenBankMessagesKeepEightAndCountTheRest)
{
    LocalBusState local;
    local.enabled[2] = false;
    ImportRoutingInput input;
    for (int i = 0; i < 10; ++i)
        input.banks.push_back ({ "Bank " + juce::String (i), 1, 2, false });
    const auto report = collectImportRoutingWarnings (input, local);
    // Eight messages are kept and a ninth line stands for the other 10 - 8 = 2. The counters below
    // are not cut and still say 10.
    ASSERT_EQ (report.warnings.size(), 9);
    EXPECT_EQ (report.warnings[7], "Bank \"Bank 7\" default route points at Matrix 1 (disabled on this machine).");
    EXPECT_EQ (report.warnings[8], routingText ("\xe2\x80\xa6 and 2 more routing warning(s)."));
    EXPECT_EQ (report.routingWarningCount, 10);
    EXPECT_EQ (report.affectedBankCount, 10);
}

TEST (ImportRoutingReportTest, SummariesAndJsonOfTheDocumentedReports)
{
    struct Case
    {
        int status, warnings, fallbacks, cues, banks;
        const char* summary;
        const char* statusName;
    };
    // The cue pad part is written even for 0 pads, the bank part only when a bank is affected. The
    // last row has a status outside 0 to 2: its JSON name is "ok", while the summary goes by the
    // counts and still reports the issue.
    const Case cases[] = {
        { 0, 0, 0, 0, 0, "Routing: OK", "ok" },
        { 1, 1, 0, 1, 0, "Routing: 1 issue \xe2\x80\x94 1 cue pad", "warnings" },
        { 2, 2, 1, 3, 2, "Routing: 3 issues \xe2\x80\x94 3 cue pads across 2 banks (1 will fall back to Master)",
          "fallback_applied" },
        { 1, 2, 0, 0, 1, "Routing: 2 issues \xe2\x80\x94 0 cue pads across 1 bank", "warnings" },
        { 7, 1, 0, 1, 0, "Routing: 1 issue \xe2\x80\x94 1 cue pad", "ok" },
    };
    for (const auto& c : cases)
    {
        ImportRoutingReport report;
        report.status = c.status;
        report.routingWarningCount = c.warnings;
        report.routingFallbackCount = c.fallbacks;
        report.affectedCueCount = c.cues;
        report.affectedBankCount = c.banks;
        EXPECT_EQ (report.summaryText(), routingText (c.summary));
        EXPECT_EQ (report.toJson()["routing_status"].toString(), c.statusName);
    }
}

TEST (ImportRoutingReportTest, TheEnginesMutedMaskIsTheUnavailableMask)
{
    // Three sources each take out one bus: setBus with false bus 4, the muted mask bus 2 and the
    // aux mask bus 5. Bus 6 does not exist and has to answer false as well.
    BusRouting routing;
    routing.setBus (4, 8, 2, false);
    routing.mutedBusMask.store (1u << 2);
    routing.auxBusMask.store (1u << 5);
    const auto local = LocalBusState::of (routing);
    EXPECT_TRUE (local.isUsable (0));
    EXPECT_TRUE (local.isUsable (3));
    EXPECT_FALSE (local.isUsable (2));
    EXPECT_FALSE (local.isUsable (4));
    EXPECT_FALSE (local.isUsable (5));
    EXPECT_FALSE (local.isUsable (6));
}
