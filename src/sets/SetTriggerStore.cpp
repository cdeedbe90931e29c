/*
 * Holds the Set trigger bindings in memory and answers which Set a key chord, a note or an index
 * belongs to. Saving and removing both pass an edit to saveSetTriggers, which runs it on the
 * stored list inside the settings batch and replaces the copy only after a commit. Lookups walk
 * the copy in list order and stop at the first match, so order decides between bindings that share
 * a trigger. Pointers and indexes taken from the copy hold only until the next load or successful
 * save.
 */
#include "sets/SetTriggerStore.h"

#include "settings/AppSettingsStore.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsKeys.h"
#include "ui/keyboard/KeyMatching.h"

namespace tarvelo
{

SetTriggerStore::SetTriggerStore (AppSettingsStore& settingsStore, StatusSink statusSink)
    : settings (settingsStore), showStatus (std::move (statusSink))
{
}

void SetTriggerStore::loadSetTriggers()
{
    if (settings.getUserSettings() == nullptr)
        return;
    bindings = parseSetTriggers (readSetTriggersText (settings));
}

const SetTriggerBinding* SetTriggerStore::findBindingForSet (const juce::String& stableSetId) const
{
    // A binding stored without an id would otherwise match an empty request.
    if (stableSetId.isEmpty())
        return nullptr;
    for (const auto& binding : bindings)
        if (binding.stableSetId == stableSetId)
            return &binding;
    return nullptr;
}

bool SetTriggerStore::saveSetTriggers (const Change& change)
{
    std::vector<SetTriggerBinding> written;
    const bool saved = settings.applyBatch ([&] (juce::PropertiesFile& file) {
        // The file was reloaded under the lock: what other instances stored
        // since this one last looked is here, and is kept.
        written = parseSetTriggers (file.getValue (settings_key::setTriggers, {}));
        // The comparison is list with list, not with the raw setting text, so stored text that
        // differs only in layout is not rewritten.
        const auto before = setTriggersToJson (written);
        if (change)
            change (written);
        // A change that changed nothing writes nothing.
        if (const auto after = setTriggersToJson (written); after != before)
            file.setValue (settings_key::setTriggers, after);
    });
    if (! saved)
    {
        juce::Logger::writeToLog (saveFailedLogLine);
        if (showStatus)
            showStatus (saveFailedStatus);
        return false;
    }
    // What the file now holds, read back the way a later load reads it.
    bindings = parseSetTriggers (setTriggersToJson (written));
    return true;
}

bool SetTriggerStore::saveSetTriggerBinding (const SetTriggerBinding& binding)
{
    // Filled in by the edit but logged only after a commit, so the log does not report a chord as
    // taken when nothing was saved.
    int cleared = 0;
    const bool saved = saveSetTriggers ([&] (std::vector<SetTriggerBinding>& stored) {
        cleared = clearTriggerChordFromOtherSets (stored, binding);
    });
    if (saved && cleared > 0)
        juce::Logger::writeToLog ("[set.trigger] key override: cleared chord=" + binding.key + " from "
                                  + juce::String (cleared) + " other Set(s)");
    return saved;
}

// An empty id returns true and leaves `removed` as the caller passed it; a failed save leaves it
// untouched too.
bool SetTriggerStore::removeSetTriggerForSet (const juce::String& stableSetId,
                                              std::optional<SetTriggerBinding>* removed)
{
    // Not decided from this instance's copy: another instance may have bound
    // the Set since; the list is read again under the settings lock.
    if (stableSetId.isEmpty())
        return true;
    std::optional<SetTriggerBinding> stored;
    const bool saved = saveSetTriggers ([&] (std::vector<SetTriggerBinding>& list) {
        stored.reset();
        for (const auto& b : list)
            if (b.stableSetId == stableSetId)
            {
                stored = b;
                break;
            }
        removeSetTriggerBindings (list, stableSetId);
    });
    if (saved && removed != nullptr)
        *removed = stored;
    return saved;
}

juce::StringArray SetTriggerStore::getSetTriggerKeys() const
{
    // Skipping the bindings without a key would shift the indexes that stableSetIdAt resolves.
    juce::StringArray keys;
    for (const auto& binding : bindings)
        keys.add (binding.key);
    return keys;
}

juce::String SetTriggerStore::stableSetIdAt (int bindingIndex) const
{
    if (bindingIndex < 0 || bindingIndex >= (int) bindings.size())
        return {};
    return bindings[(size_t) bindingIndex].stableSetId;
}

juce::String SetTriggerStore::stableSetIdForChord (const juce::KeyPress& chord) const
{
    for (const auto& binding : bindings)
        if (binding.key.trim().isNotEmpty() && chordMatchesDescription (chord, binding.key))
            return binding.stableSetId;
    return {};
}

juce::String SetTriggerStore::stableSetIdForNote (int channel, int note) const
{
    if (note < 0)
        return {};
    // A binding with note 36 on channel 0 answers channels 1 and 10 alike; on channel 2 it answers
    // channel 2 alone.
    for (const auto& binding : bindings)
        if (binding.note >= 0 && binding.note == note && (binding.channel == 0 || binding.channel == channel))
            return binding.stableSetId;
    return {};
}

} // namespace tarvelo
