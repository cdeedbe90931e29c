#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace tarvelo
{

// The control actions a MIDI controller or note can be bound to, stored as
// their numbers in "midi.bindings".
enum CcAction : int
{
    ccNoAction = 0,
    ccMasterVolume = 1,
    ccStopCuePads = 2,
    ccPanic = 3,
    ccSelectBank1 = 4, // .. ccSelectBank1 + 7 = "Select bank 8"
    ccPhoneVolume = 12,
    ccNextBank = 13,
    ccPreviousBank = 14,
    ccDeckPlayPause = 15,
    ccDeckCue = 16,
    ccDeckStop = 17,
    ccDeckTempo = 18,
    ccDeckVolume = 19,
};

constexpr int ccActionCount = 20;

// One binding: a controller (note -1) or a note (controller -1) on a
// channel (0 = any).
struct CcBinding
{
    int action = ccNoAction;
    int channel = 0;
    int controller = -1;
    int note = -1;

    bool hasControl() const noexcept { return controller >= 0 || note >= 0; }
    bool operator== (const CcBinding&) const = default;
};

// "Master volume", "Panic", ...; "?" for a number outside the table.
juce::String midiCcActionName (int action);
// The knob-or-fader actions (and "no action"): never bound to a note.
bool isContinuousCcAction (int action) noexcept;
// Whether a learn for this action takes a note.
bool ccActionAcceptsNote (int action) noexcept;

// Reads "midi.bindings": "action,channel,controller,note;" entries. Never
// fails: unreadable entries are dropped, fields without digits read as 0 and
// numbers too large for an int saturate; the first binding of an action wins.
std::vector<CcBinding> parseCcBindings (const juce::String& text);
// The settings text of a list (bindings without a control or action left out).
juce::String formatCcBindings (const std::vector<CcBinding>& bindings);
// Binds `action` to `binding`'s control: the action's earlier binding goes,
// the new one is appended; another action's binding of the same control stays.
void assignCcBinding (std::vector<CcBinding>& bindings, int action, CcBinding binding);

// The field reader of parseCcBindings: like atoi, saturating at the int range.
int readSaturatingInt (const juce::String& field) noexcept;

// "midi.disabled_inputs": one name per line (LF, CR or CR LF), empty lines
// dropped; written sorted, joined by "\n".
std::set<juce::String> linesToStringSet (const juce::String& text);
juce::String stringSetToLines (const std::set<juce::String>& names);

} // namespace tarvelo
