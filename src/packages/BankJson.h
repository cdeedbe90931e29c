#pragma once

#include "model/SetRecords.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

// The Bank document of the Bank packages ("bank-data/bank.json") and of the
// Bank Collections (one per Bank under "bank-collection/banks/"): a Bank's
// grid, colours, triggers, routing, cue pad and audio defaults, and per cue
// pad its media reference, audio and playback inheritance, trim and
// triggers. Row ids, the Bank's index, its source package id and
// fingerprint time, hot cues and loudness figures stay behind: the importing
// Set gives or measures them again. Pure functions; any thread.

// Highest grid size a document may ask for, as the Grid page allows.
inline constexpr int maxBankDocumentGridSize = 16;
// A cue pad slot at or above this refuses the document.
inline constexpr int maxBankDocumentSlots = 256;

// A JSON number (integer or floating point) within -60..+12 dB.
bool jsonGainInRange (const juce::var& value);
// A JSON integer (not a floating-point value such as 250.0) within 0..5000 ms.
bool jsonFadeMsInRange (const juce::var& value);

// The document of a Bank and its cue pads (null entries skipped), the pads
// sorted by slot, keys in their fixed order. Never fails.
juce::var writeBankJson (const Bank& bank, const std::vector<const Cart*>& carts);

// Reads a document into `bank` (the fields it carries) and appends its cue
// pads to `carts`. Refused, with neither output touched, when it is not an
// object, when the Bank's audio defaults are partly present or out of
// range, when the cue pads' audio keys do not match them, or when a cue pad
// slot is negative, repeated or at or above 256. Grids are clamped to 1..16.
bool readBankJson (const juce::var& document, Bank& bank, std::vector<Cart>& carts);

} // namespace tarvelo
