#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

// One Set trigger: a key chord and/or a MIDI note that loads a Set from
// anywhere, whichever Set is open. Triggers belong to the installation, not
// to a Set file: every Set's binding is stored together in the setting
// "set.triggers" (see SetTriggerStore), at most one binding per Set.
struct SetTriggerBinding
{
    juce::String stableSetId; // the Set the trigger loads
    juce::String key;         // the framework's key-press description; empty = no key
    int channel = 0;          // MIDI channel 1 to 16; 0 = any channel
    int note = -1;            // MIDI note 0 to 127; -1 = no note

    // A binding worth keeping: a Set, and a key or a note.
    bool isLive() const noexcept { return stableSetId.isNotEmpty() && (key.isNotEmpty() || note >= 0); }

    bool operator== (const SetTriggerBinding&) const = default;
};

// The stored text of "set.triggers": a JSON array on one line, one object per
// live binding in list order, members "set", "key", "ch", "note" in that
// order ("[]" for none). Bindings that are not live are left out.
juce::String setTriggersToJson (const std::vector<SetTriggerBinding>& bindings);

// Reads the stored text leniently: anything but a JSON array gives no
// bindings; "set" and "key" read as text (empty when absent), "ch" as an
// integer (0 when absent), "note" as an integer (-1 when absent); elements
// that are not live are dropped, the others kept in order.
std::vector<SetTriggerBinding> parseSetTriggers (const juce::String& text);

// Removes every binding of the binding's Set (the others keep their order),
// then appends the binding when it is live: the list holds at most one
// binding per Set, the newest last.
void putSetTriggerBinding (std::vector<SetTriggerBinding>& bindings, const SetTriggerBinding& binding);

// Stores one Set's binding so that its key chord belongs to that Set alone:
// when the binding has a Set and a key, every other Set's key that names the
// same chord (keyDescriptionsMatch: Shift counts only for keys without a
// character) is cleared, and other Sets left with neither key nor note are
// removed; then putSetTriggerBinding. Returns how many other Sets lost the
// chord. A MIDI note is never taken away: two Sets may share one.
int clearTriggerChordFromOtherSets (std::vector<SetTriggerBinding>& bindings, const SetTriggerBinding& binding);

// Removes the Set's bindings (the others keep their order); returns how many
// were removed.
int removeSetTriggerBindings (std::vector<SetTriggerBinding>& bindings, const juce::String& stableSetId);

} // namespace tarvelo
