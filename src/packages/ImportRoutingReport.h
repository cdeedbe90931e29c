#pragma once

#include "model/OutputBuses.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarvelo
{

struct BusRouting;

// The routing an imported Set or Bank would bring: the Set's default route,
// each Bank's default route and each cue pad's own route, as the package
// holds them. Filled by the package's routing reader on the worker; checked
// against this machine's buses by the import previews and commits.
struct ImportRoutingInput
{
    struct BankRoute
    {
        juce::String name;
        int routingMode = 0; // 1: the Bank routes explicitly
        int defaultBus = 0;
        bool defaultCueToHeadphones = false;
    };

    struct CueRoute
    {
        juce::String bankKey; // the Bank's name
        juce::String cueKey;  // the cue pad's name
        int outputBus = 0;
        int routingMode = 0; // 1: the cue pad routes explicitly
        bool cueToHeadphones = false;
    };

    bool setDefaultsPresent = false;
    int setDefaultBus = 0;
    bool setDefaultCueToHeadphones = false;
    std::vector<BankRoute> banks;
    std::vector<CueRoute> cues;

    // The package carried routing of any kind.
    bool hasRoutingFields() const { return setDefaultsPresent || ! banks.empty() || ! cues.empty(); }
};

// Which buses this machine can play on: each bus's enabled flag, the buses
// that do not fit the open device (the unavailable mask) and those on an
// auxiliary device. A bus is usable when enabled and in neither mask.
struct LocalBusState
{
    std::array<bool, outputBusCount> enabled { true, true, true, true, true, true };
    std::uint32_t unavailableBusMask = 0;
    std::uint32_t auxDeviceBusMask = 0;

    bool isUsable (int bus) const;

    // The engine's routing as it stands: its muted mask is the unavailable mask.
    static LocalBusState of (const BusRouting& routing);
};

// How an import's routing fits this machine: the counts a preview sums up,
// the JSON a commit stores in the Set's history and up to eight sentences
// for the operator. A plain value.
struct ImportRoutingReport
{
    int status = 0; // 0 ok, 1 warnings, 2 fallback applied
    int affectedBankCount = 0;
    int affectedCueCount = 0;
    int routingWarningCount = 0;  // routes to an unusable bus, cue-to-headphones conflicts
    int routingFallbackCount = 0; // routes to a bus that does not exist as a target
    std::array<int, outputBusCount + 1> perBusWarnings {}; // the last slot counts fallbacks
    bool headphonesRequestedButDisabled = false;
    juce::StringArray warnings;

    // "Routing: OK", else the issue count with the cue pads and Banks it
    // touches and how many fall back to Master.
    juce::String summaryText() const;
    // routing_status, the four counts and the headphones flag, in that order.
    juce::var toJson() const;
};

// Checks an import's routing against this machine's buses. Message thread
// (it reads the local state once; the check itself is pure).
ImportRoutingReport collectImportRoutingWarnings (const ImportRoutingInput& input, const LocalBusState& local);

} // namespace tarvelo
