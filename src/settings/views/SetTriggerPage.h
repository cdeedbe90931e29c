#pragma once

#include "sets/SetTriggerBinding.h"
#include "ui/widgets/NoteBindAccess.h"
#include "ui/widgets/TriggerLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The "Triggers" tab of the Set Settings dialog: the Set trigger that loads
// this Set from anywhere, a key chord learned from the keyboard and a MIDI
// note learned from a controller, with its channel. It only stages: every
// change is committed to the owner (onCommit), whose Save stores it. Shows
// what a binding collides with and refuses the application's reserved keys.
// A MIDI learn still running when the page goes is cancelled. The callbacks
// may be empty: each empty one switches its feature off. Message thread only.
class SetTriggerPage final : public juce::Component
{
public:
    static constexpr int tileSize = 76;

    SetTriggerPage (SetTriggerBinding initial, NoteBindAccess noteBind,
                    std::function<juce::String (const juce::String& keyText)> describeKeyConflict,
                    std::function<void (const SetTriggerBinding&)> onCommit);
    ~SetTriggerPage() override;

    // Hands key, note and channel (with the Set's id) to the owner.
    void commitToView();
    void toggleKeyLearn();
    void toggleMidiLearn();
    void clearKey();
    void clearMidiNote();
    void refreshKeyTile();
    void refreshMidiTile();

    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

    SetTriggerBinding getBinding() const { return { stableSetId, key, channel, note }; }
    bool isKeyListening() const noexcept { return learn.isKeyListening(); }
    bool isMidiListening() const noexcept { return learn.isMidiListening(); }
    TriggerTile& getKeyTile() noexcept { return learn.getKeyTile(); }
    TriggerTile& getMidiTile() noexcept { return learn.getMidiTile(); }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }
    const juce::Label& getKeyConflictLabel() const noexcept { return keyConflictLabel; }
    const juce::Label& getMidiConflictLabel() const noexcept { return midiConflictLabel; }
    const juce::Label& getNoIdHint() const noexcept { return noIdHint; }

    static const juce::String description;
    static constexpr const char* noIdHintText = "Save the Set to assign a trigger.";

private:
    const juce::String stableSetId;
    juce::String key;
    int channel = 0;
    int note = -1;
    const bool hasStableId;

    NoteBindAccess noteBind;
    std::function<juce::String (const juce::String&)> describeKeyConflict;
    std::function<void (const SetTriggerBinding&)> onCommit;

    juce::Label titleLabel, descriptionLabel, noIdHint;
    juce::Label keyHeading, midiHeading, channelLabel, keyHint, midiHint, keyConflictLabel, midiConflictLabel;
    TriggerLearn learn { *this, noteBind, { true, false, juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0  ")), -1 },
                         tileSize };
    juce::ComboBox channelBox;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetTriggerPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetTriggerPage)
};

} // namespace tarvelo
