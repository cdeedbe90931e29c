#include "midi/MidiNoteTarget.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// A Set of two Banks (ids 10, 11, grids 2 x 2) and pads on them.
struct NoteTargetSet
{
    std::vector<Bank> banks;
    std::vector<std::unique_ptr<Cart>> carts;
    std::vector<CcBinding> bindings;

    NoteTargetSet()
    {
        for (int i = 0; i < 2; ++i)
        {
            Bank b;
            b.id = 10 + i;
            b.gridRows = 2;
            b.gridCols = 2;
            banks.push_back (b);
        }
    }

    Cart& pad (int id, int bankId, int slot, int note, int channel = 0, bool withFile = true)
    {
        auto c = std::make_unique<Cart>();
        c->id = id;
        c->bankId = bankId;
        c->slot = slot;
        c->midiNote = note;
        c->midiChannel = channel;
        if (withFile)
            c->filePath = "/tmp/pad.wav";
        carts.push_back (std::move (c));
        return *carts.back();
    }

    MidiNoteTarget resolve (int note, int channel, MidiLearnState learn = {}) const
    {
        return resolveMidiNoteTarget (note, channel, learn, banks, carts, bindings);
    }
};

TEST (ResolveMidiNoteTarget, PrecedenceOfLearnBankPadAndAction)
{
    NoteTargetSet set;
    set.banks[1].midiNote = 36;
    set.pad (1, 10, 0, 36);
    set.pad (2, 10, 1, 40, 2);
    set.bindings = { { ccPanic, 0, -1, 40 }, { ccNextBank, 0, -1, 41 }, { ccMasterVolume, 0, -1, 42 } };

    struct Case
    {
        int note, channel;
        MidiLearnState learn;
        MidiNoteTarget expected;
    };
    const Case cases[] = {
        // A control learn takes every note; a knob-or-fader learn refuses it.
        { 36, 1, { ccPanic, true, true }, { MidiNoteTarget::learnAction, -1, -1, ccPanic } },
        { 36, 1, { ccDeckTempo, false, false }, { MidiNoteTarget::learnNeedsControl, -1, -1, ccDeckTempo } },
        { 36, 1, { 0, false, true }, { MidiNoteTarget::learnNote, -1, -1, 0 } },
        // A Bank's note beats the pad of the same note.
        { 36, 5, {}, { MidiNoteTarget::bank, 1, -1, 0 } },
        // The pad on channel 2 only; on another channel the action of note 40.
        { 40, 2, {}, { MidiNoteTarget::cuePad, 0, 2, 0 } },
        { 40, 3, {}, { MidiNoteTarget::boundAction, -1, -1, ccPanic } },
        { 41, 1, {}, { MidiNoteTarget::boundAction, -1, -1, ccNextBank } },
        // A continuous action never fires from a note.
        { 42, 1, {}, { MidiNoteTarget::none, -1, -1, 0 } },
        { 99, 1, {}, { MidiNoteTarget::none, -1, -1, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (set.resolve (c.note, c.channel, c.learn), c.expected) << "note " << c.note << " ch " << c.channel;
}

TEST (ResolveMidiNoteTarget, PadsOutsideTheirGridOrWithoutFileOrBank)
{
    NoteTargetSet set;
    set.bindings = { { ccPanic, 0, -1, 50 }, { ccPanic, 0, -1, 51 } };
    set.pad (1, 10, 4, 50);                // slot 4 of a 2 x 2 grid
    set.pad (2, 99, 0, 52);                // no such Bank
    set.pad (3, 10, 0, 51, 0, false);      // no file: not bound
    set.pad (4, 11, 3, 53);                // last slot of the grid
    set.pad (5, 10, 5, 53);

    EXPECT_EQ (set.resolve (50, 1).kind, MidiNoteTarget::cuePadOutsideGrid); // blocks the action
    EXPECT_EQ (set.resolve (52, 1).kind, MidiNoteTarget::cuePadOutsideGrid);
    EXPECT_EQ (set.resolve (51, 1), (MidiNoteTarget { MidiNoteTarget::boundAction, -1, -1, ccPanic }));
    EXPECT_EQ (set.resolve (53, 1), (MidiNoteTarget { MidiNoteTarget::cuePad, 1, 4, 0 }));

    set.banks[1].gridCols = 0; // a grid without pads
    EXPECT_EQ (set.resolve (53, 1).kind, MidiNoteTarget::cuePadOutsideGrid);
}

} // namespace
} // namespace tarvelo
