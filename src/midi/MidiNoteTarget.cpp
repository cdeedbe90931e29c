/*
 * Resolves a note by a chain of early returns that reads only its arguments, so moving a block
 * changes which claim wins. A pending learn is tested before the note is compared with anything
 * and therefore takes every note. Within the Bank, pad and binding loops the earliest usable match
 * in vector order wins when several share a note.
 */
#include "midi/MidiNoteTarget.h"

namespace tarvelo
{

MidiNoteTarget resolveMidiNoteTarget (int note, int channel, const MidiLearnState& learn, const std::vector<Bank>& banks,
                                      const std::vector<std::unique_ptr<Cart>>& carts,
                                      const std::vector<CcBinding>& bindings)
{
    MidiNoteTarget target;
    if (learn.pendingAction != ccNoAction)
    {
        target.kind = learn.actionAcceptsNote ? MidiNoteTarget::learnAction : MidiNoteTarget::learnNeedsControl;
        target.action = learn.pendingAction;
        return target;
    }
    if (learn.noteLearnPending)
    {
        target.kind = MidiNoteTarget::learnNote;
        return target;
    }
    // A negative stored note means unassigned and never matches. A Bank storing note 36 on channel
    // 0 matches note 36 from channel 5; stored on channel 2 it does not.
    for (size_t i = 0; i < banks.size(); ++i)
        if (banks[i].midiNote >= 0 && banks[i].midiNote == note && midiChannelMatches (banks[i].midiChannel, channel))
        {
            target.kind = MidiNoteTarget::bank;
            target.bankIndex = static_cast<int> (i);
            return target;
        }

    // Remembered rather than returned, so that a later pad with the same note inside its grid can
    // still be chosen.
    bool matchedOutsideGrid = false;
    for (const auto& cart : carts)
    {
        if (cart == nullptr || cart->filePath.isEmpty())
            continue;
        if (cart->midiNote < 0 || cart->midiNote != note || ! midiChannelMatches (cart->midiChannel, channel))
            continue;
        const Bank* owner = nullptr;
        int ownerIndex = -1;
        for (size_t i = 0; i < banks.size(); ++i)
            if (banks[i].id == cart->bankId)
            {
                owner = &banks[i];
                ownerIndex = static_cast<int> (i);
                break;
            }
        // A grid of 2 rows and 4 columns gives 8, so slots 0 to 7 fit. A missing Bank or an empty
        // grid gives 0, which no slot fits.
        const int capacity = owner != nullptr && owner->gridRows > 0 && owner->gridCols > 0
                                 ? owner->gridRows * owner->gridCols
                                 : 0;
        if (owner != nullptr && cart->slot >= 0 && cart->slot < capacity)
        {
            target.kind = MidiNoteTarget::cuePad;
            target.cartId = cart->id;
            target.bankIndex = ownerIndex;
            return target;
        }
        matchedOutsideGrid = true;
    }
    // Returning here keeps the note from falling through to a bound action.
    if (matchedOutsideGrid)
    {
        target.kind = MidiNoteTarget::cuePadOutsideGrid;
        return target;
    }

    for (const auto& b : bindings)
    {
        if (! ccActionAcceptsNote (b.action))
            continue;
        if (b.note >= 0 && b.note == note && midiChannelMatches (b.channel, channel))
        {
            target.kind = MidiNoteTarget::boundAction;
            target.action = b.action;
            return target;
        }
    }
    return target;
}

} // namespace tarvelo
