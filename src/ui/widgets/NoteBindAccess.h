#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// What a page that binds keys and MIDI notes asks of the controller: MIDI
// learn through the MIDI router, and whether a key or note is taken. The
// controller fills it; an empty member means the page cannot do that yet.
// Learn results arrive on the message thread.
struct NoteBindAccess
{
    // Starts MIDI learn; the function gets the next note and its channel.
    std::function<void (std::function<void (int note, int channel)>)> beginNoteLearn;
    // Stops MIDI learn without a result.
    std::function<void()> cancelNoteLearn;
    // The other owner of a note on a channel (0 any), leaving the given pad
    // out; empty when none.
    std::function<juce::String (int note, int channel, int excludedCartId)> describeNoteConflict;
    // Used by the settings pages; the cue pad editor leaves it empty.
    std::function<void()> settingsPageHook;
    // True for a key the application keeps for itself.
    std::function<bool (const juce::String& keyDescription)> isReservedKey;
    // Text naming the other pad that uses the key; empty when none.
    std::function<juce::String (const juce::String& keyDescription, int excludedCartId)> describeKeyConflict;
    // The Bank Settings dialog's Triggers page: why a key (code) would not
    // focus the Bank at this index, or what else it focuses; empty when
    // nothing.
    std::function<juce::String (int keyCode, int bankIndex)> describeBankKeyConflict;
};

} // namespace tarvelo
