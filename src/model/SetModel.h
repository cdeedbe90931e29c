#pragma once

#include "model/SetRecords.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace tarvelo
{

// The open Set in memory: its identity, Set-level defaults, Banks and cue
// pads. The main component owns one for the life of the program; a few
// operations build short-lived ones. Message thread only.
//
// Callers read the public fields and edit Banks and cue pads in place through
// the pointers the lookups return. A cue pad pointer stays valid until that
// pad is removed or the list is replaced; a Bank pointer only until the Bank
// list changes. Structural operations end with a change message; edits made
// in place send none, so their callers refresh the views themselves.
class SetModel final : public juce::ChangeBroadcaster
{
public:
    static constexpr int minBankCount = 4;
    static constexpr int maxBankCount = 40;

    SetModel();
    ~SetModel() override;

    SetModel (const SetModel&) = delete;
    SetModel& operator= (const SetModel&) = delete;

    //==============================================================================
    std::vector<Bank> banks;                  // in index order
    std::vector<std::unique_ptr<Cart>> carts; // in the order they were added; never null
    int nextCartId = 1;
    juce::String setId { "main" };
    SetCartDefaults cartDefaults;
    SetOutputRoutingDefaults routing;
    SetKeyboardOverride keyboard;
    juce::String stableSetId;
    juce::String contentFingerprint; // "fp2:" form, recorded at the last load or save
    juce::String lastFingerprintedAt;
    juce::String sourcePackageId;
    juce::String displayName;
    bool displayNameDirty = false;

    //==============================================================================
    // Four default Banks, no cue pads, Set defaults back to their initial
    // values. Identity strings, setId and displayNameDirty are kept.
    void resetToNewSet();

    // The Banks become the given list (nothing validated or renumbered), each
    // given cue pad is copied into an owned record; both lists are left empty.
    void replaceBanksAndCarts (std::vector<Bank>&& newBanks, std::vector<Cart>&& newCarts);

    // Stores the Set defaults and turns every Bank and cue pad playback axis to
    // inherit (the Banks take the new Set values as their override values).
    void setCartDefaults (const SetCartDefaults&);

    // False when no Bank has that index.
    bool setBankCartSettings (int bankIndex, const BankCartSettings&);

    // Normalised to bus 0 or 1 and pushed into every Bank and cue pad as inherit.
    void setOutputRoutingDefaults (const SetOutputRoutingDefaults&);

    // False when no Bank has that index. The Bank overrides only when asked
    // to and its normalised routing differs from the Set's; its pads inherit.
    bool setBankRouting (int bankIndex, int routingMode, int outputBus, bool cueToHeadphones);

    juce::String computeContentFingerprint() const;      // "fp2:<sha-256>"
    juce::String computeBankFingerprint (const Bank&) const; // "bankfp2:<sha-256>"

    //==============================================================================
    // Linear scans returning the first match.
    // The Bank with this run-time token (Bank::runtimeToken), or null.
    Bank* findBankByRuntimeToken (std::uint64_t token) noexcept;
    Bank* findBank (int bankIndex) noexcept;
    const Bank* findBank (int bankIndex) const noexcept;
    Cart* findCart (int bankIndex, int slot) noexcept;
    const Cart* findCart (int bankIndex, int slot) const noexcept;
    Cart* findCartById (int cartId) noexcept;
    const Cart* findCartById (int cartId) const noexcept;

    // The pad at that place, or a new pad with the next id appended there.
    // Sends no message: the caller fills the pad and then refreshes.
    Cart& getOrCreateCart (int bankIndex, int slot);

    // Removes the pad at that place if there is one. No message.
    void removeCart (int bankIndex, int slot);

    // Moves the pad to the target place, swapping with a pad found there.
    // False for the same place, a missing Bank, a negative slot, or two empty
    // places; nothing changes then.
    bool moveCart (int fromBankIndex, int fromSlot, int toBankIndex, int toSlot);

    // Index of the new default Bank, or -1 when the Set has 40 Banks.
    int addBank();

    // The Set's display name; when it differs from the current one it is
    // marked for the next save (displayNameDirty) and true is returned. No
    // message: the caller announces the change.
    bool setSetName (const juce::String& name);

    // Stores the name without surrounding white space; false for an unknown
    // index or a name that is empty after trimming.
    bool renameBank (int bankIndex, const juce::String& newName);

    // Deletes the Bank and its pads, moving the later Banks down by one.
    // False at 4 Banks or fewer, or for an unknown index.
    bool removeBank (int bankIndex);

    // Replaces the Bank by a default Bank with a new id, deleting its pads.
    bool resetBank (int bankIndex);

    // Whether `count` imported Banks fit: empty Banks are reused first and the
    // Set may grow to 40 Banks.
    bool canAddImportedBanks (int count) const;

    // Whether any cue pad belongs to the Bank with that id.
    bool hasCartsInBank (int bankId) const noexcept;

    // Largest Bank id plus one, or 1 without Banks.
    int nextBankId() const noexcept;

private:
    const Bank* firstBankWithIndex (int bankIndex) const noexcept;
    int findCartPosition (const Bank&, int slot) const noexcept;
    void removeCartsOfBank (int bankId);
};

} // namespace tarvelo
