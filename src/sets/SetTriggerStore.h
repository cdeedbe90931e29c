#pragma once

#include "sets/SetTriggerBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;

// This instance's copy of the Set triggers and the one way they are written.
//
// The bindings of every Set live in the setting "set.triggers", shared by
// every running instance. A write never saves this instance's copy of the
// whole list: inside the settings store's locked batch it reads the stored
// list afresh, applies only its own change (one Set's binding with the chord
// taken from other Sets, or one Set's removal), writes that, and adopts it as
// the copy here. So two instances that store different Sets' triggers both
// keep theirs. A write that does not commit changes nothing here or on disk;
// it logs "[set.trigger] save FAILED ..." and shows the operator's notice.
//
// Owned by the main controller, next to the settings store it writes
// through; message thread only.
class SetTriggerStore final
{
public:
    using StatusSink = std::function<void (const juce::String& text)>;
    // Gets the stored list as read under the lock; edits it in place.
    using Change = std::function<void (std::vector<SetTriggerBinding>& stored)>;

    static constexpr const char* saveFailedLogLine =
        "[set.trigger] save FAILED (settings write did not commit); in-memory state left unchanged";
    static constexpr const char* saveFailedStatus =
        "Couldn't save the Set trigger (settings write failed). Nothing changed. Try again.";

    // `settings` outlives the store; `showStatus` receives the failure notice.
    SetTriggerStore (AppSettingsStore& settings, StatusSink showStatus);

    // Replaces the copy with the stored list (start-up, after a settings
    // restore). Nothing changes without a settings file.
    void loadSetTriggers();

    const std::vector<SetTriggerBinding>& getBindings() const noexcept { return bindings; }
    // This Set's binding in the copy; null when it has none.
    const SetTriggerBinding* findBindingForSet (const juce::String& stableSetId) const;

    // The one writer: re-reads "set.triggers" under the settings lock, lets
    // `change` edit that list, writes it and adopts it. True when committed.
    bool saveSetTriggers (const Change& change);

    // Gives the binding's Set this binding alone and takes its key chord from
    // every other Set (clearTriggerChordFromOtherSets); logs
    // "[set.trigger] key override: ..." when other Sets lost the chord. Also
    // puts a binding back after a delete that did not complete.
    bool saveSetTriggerBinding (const SetTriggerBinding& binding);

    // Removes the Set's binding as the settings file holds it now (read
    // again under the settings lock: a binding another instance stored since
    // this one last looked goes too). True when the write committed or there
    // was nothing to remove; on a commit `removed` receives the binding the
    // file held (to put back later), or none when it held none.
    bool removeSetTriggerForSet (const juce::String& stableSetId,
                                 std::optional<SetTriggerBinding>* removed = nullptr);

    // Firing. The key descriptions in list order, empty for a binding
    // without a key (what the main window's key handler walks), and the Set
    // of the binding at an index of that list (empty when out of range).
    juce::StringArray getSetTriggerKeys() const;
    juce::String stableSetIdAt (int bindingIndex) const;
    // The Set of the first binding whose key names this chord
    // (chordMatchesDescription); empty when none.
    juce::String stableSetIdForChord (const juce::KeyPress& chord) const;
    // The Set of the first binding with this note on this channel (a binding
    // on channel 0 takes any channel); empty when none.
    juce::String stableSetIdForNote (int channel, int note) const;

private:
    AppSettingsStore& settings;
    StatusSink showStatus;
    std::vector<SetTriggerBinding> bindings;
};

} // namespace tarvelo
