#pragma once

#include "model/SetRecords.h"

#include <vector>

namespace tarvelo
{

// One row of a Set file's cue usage: how often and how recently a pad,
// named by its Bank's stable id and its slot, was played.
struct CueUsageRow
{
    juce::String stableBankId;
    int slot = 0;
    juce::String title;
    int playCount = 0;
    double score = 0.0;
    juce::String lastPlayedIso; // ISO 8601 basic form, empty when never recorded
};

// The content of one Set file as the store read it, before anything is
// applied to a SetModel. Filled by SQLiteSetStore::readSnapshot on whichever
// thread owns the store (the Set loader's worker or the message thread); a
// plain value, never changed after the read that filled it.
struct SetSnapshot
{
    // Banks, cue pads and cue usage were all read. False, with the read
    // still a success, when the file holds no Banks.
    bool hasContent = false;

    // The sets row was found; the five strings below are valid only then.
    bool hasSetRow = false;
    juce::String stableSetId;
    juce::String contentFingerprint;
    juce::String sourcePackageId;
    juce::String lastFingerprintedAt;
    juce::String displayName;

    bool hasCartDefaults = false; // the set_settings row was found
    SetCartDefaults cartDefaults;

    bool hasRouting = false; // the routing query could run (keys or not)
    SetOutputRoutingDefaults routing;

    bool hasKeyboard = false; // the hotkeys query could run (keys or not)
    SetKeyboardOverride keyboard;

    std::vector<Bank> banks;
    std::vector<Cart> carts;
    std::vector<CueUsageRow> cueUsage;
};

} // namespace tarvelo
