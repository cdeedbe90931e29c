#pragma once

#include "model/SetRecords.h"
#include "midi/MidiBindings.h"

#include <memory>
#include <vector>

namespace tarvelo
{

// What the resolver knows of a pending learn.
struct MidiLearnState
{
    int pendingAction = ccNoAction;     // a control learn waits (0: none)
    bool actionAcceptsNote = false;     // that action takes a note
    bool noteLearnPending = false;      // a pad, Bank or Set trigger page waits for a note
};

// What a note-on does.
struct MidiNoteTarget
{
    enum Kind : int
    {
        none = 0,             // nothing bound: a Set trigger may take it
        learnAction = 1,      // a control learn takes the note
        learnNeedsControl = 2, // a control learn waits for a knob or fader
        learnNote = 3,        // a note learn takes it
        bank = 4,             // a Bank's note: switch to it
        cuePad = 5,           // a pad's note: fire it
        cuePadOutsideGrid = 6, // a pad has it but lies outside its grid: nothing
        boundAction = 7,      // a control action bound to the note
    };

    int kind = none;
    int bankIndex = -1;
    int cartId = -1;
    int action = ccNoAction;

    bool operator== (const MidiNoteTarget&) const = default;
};

// Decides what a note-on on `channel` (1..16) does; first rule wins: a
// pending control learn, a pending note learn, a Bank, a pad with a file
// inside its Bank's grid, a button action. Pure.
MidiNoteTarget resolveMidiNoteTarget (int note, int channel, const MidiLearnState& learn, const std::vector<Bank>& banks,
                                      const std::vector<std::unique_ptr<Cart>>& carts,
                                      const std::vector<CcBinding>& bindings);

// A stored channel of 0 takes every channel.
constexpr bool midiChannelMatches (int stored, int channel) noexcept { return stored == 0 || stored == channel; }

} // namespace tarvelo
