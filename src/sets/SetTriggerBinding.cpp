/*
 * Keeps the list of Set triggers consistent and converts it to and from its stored JSON text. The
 * functions work on a vector the caller owns and hold no state. Edits go through
 * clearTriggerChordFromOtherSets, which takes the chord from other Sets, or directly through
 * putSetTriggerBinding, which replaces one Set's entry by way of removeSetTriggerBindings.
 * Liveness is checked both on writing and on reading, so an empty entry does not survive a round
 * trip.
 */
#include "sets/SetTriggerBinding.h"

#include "ui/keyboard/KeyMatching.h"

#include <algorithm>

namespace tarvelo
{

juce::String setTriggersToJson (const std::vector<SetTriggerBinding>& bindings)
{
    juce::Array<juce::var> items;
    for (const auto& binding : bindings)
    {
        if (! binding.isLive())
            continue;
        auto* object = new juce::DynamicObject();
        object->setProperty ("set", binding.stableSetId);
        object->setProperty ("key", binding.key);
        object->setProperty ("ch", binding.channel);
        object->setProperty ("note", binding.note);
        // The var takes shared ownership of the new object, so it needs no delete.
        items.add (juce::var (object));
    }
    return juce::JSON::toString (juce::var (items), true);
}

std::vector<SetTriggerBinding> parseSetTriggers (const juce::String& text)
{
    std::vector<SetTriggerBinding> bindings;
    const auto parsed = juce::JSON::parse (text);
    // Text that does not parse gives a void var, whose array pointer is null, so broken text and a
    // JSON value of another kind leave by the same path.
    const auto* items = parsed.getArray();
    if (items == nullptr)
        return bindings;
    for (const auto& item : *items)
    {
        // An element that is not an object has none of the properties, keeps the defaults and is
        // dropped by the liveness test.
        SetTriggerBinding binding;
        if (item.hasProperty ("set"))
            binding.stableSetId = item["set"].toString();
        if (item.hasProperty ("key"))
            binding.key = item["key"].toString();
        binding.channel = item.hasProperty ("ch") ? (int) item["ch"] : 0;
        binding.note = item.hasProperty ("note") ? (int) item["note"] : -1;
        if (binding.isLive())
            bindings.push_back (std::move (binding));
    }
    return bindings;
}

int removeSetTriggerBindings (std::vector<SetTriggerBinding>& bindings, const juce::String& stableSetId)
{
    const auto before = bindings.size();
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [&] (const SetTriggerBinding& b) { return b.stableSetId == stableSetId; }),
                    bindings.end());
    return (int) (before - bindings.size());
}

// The binding must not refer to an element of the list itself, because the removal moves or
// destroys elements before the binding is read again. Passing one that is not live simply deletes
// that Set's entry.
void putSetTriggerBinding (std::vector<SetTriggerBinding>& bindings, const SetTriggerBinding& binding)
{
    removeSetTriggerBindings (bindings, binding.stableSetId);
    if (binding.isLive())
        bindings.push_back (binding);
}

int clearTriggerChordFromOtherSets (std::vector<SetTriggerBinding>& bindings, const SetTriggerBinding& binding)
{
    int cleared = 0;
    if (binding.stableSetId.isNotEmpty() && binding.key.isNotEmpty())
    {
        for (auto& other : bindings)
        {
            if (other.stableSetId == binding.stableSetId || other.key.isEmpty())
                continue;
            if (keyDescriptionsMatch (other.key, binding.key))
            {
                other.key.clear();
                ++cleared;
            }
        }
        // Runs after the counting, so removed Sets are included in the result. If a new binding
        // for Set C takes a chord from A (no note) and B (note 60), A is removed, B stays with its
        // note, and 2 is returned. C's own old entry is left for the put below.
        bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                        [&] (const SetTriggerBinding& b) {
                                            return b.stableSetId != binding.stableSetId && b.key.isEmpty() && b.note < 0;
                                        }),
                        bindings.end());
    }
    // Outside the condition, so a binding with only a note, or one being emptied, still replaces
    // the Set's old entry.
    putSetTriggerBinding (bindings, binding);
    return cleared;
}

} // namespace tarvelo
