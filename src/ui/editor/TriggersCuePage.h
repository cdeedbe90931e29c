#pragma once

#include "model/SetRecords.h"
#include "ui/editor/ArrowHintLabel.h"
#include "ui/widgets/LayoutHelpers.h"
#include "ui/widgets/NoteBindAccess.h"
#include "ui/widgets/TriggerLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The "Triggers" page of the cue pad editor: how the pad fires besides a
// click: its hotkey (learnt from the next key pressed on the page), its
// exclusive group, and its MIDI note and channel (learnt through the
// controller's MIDI router). Edits the editor's working copy in place. The
// controller's callbacks come from `noteBind`, read at each use; a MIDI
// learn still running when the page goes is cancelled. Built and owned by
// the CartEditorComponent; message thread only.
class TriggersCuePage final : public juce::Component
{
public:
    static constexpr int squareSize = 76;

    TriggersCuePage (Cart& cart, std::function<void()> onChanged, const NoteBindAccess& noteBind);
    ~TriggersCuePage() override;

    // Starts or stops MIDI learn (the MIDI tile's Learn button).
    void toggleLearn();
    // The hotkey tile's Learn button: starts or stops key learn.
    void toggleKeyLearn();
    // Both tiles again from the cart and the controller's callbacks (which
    // may have arrived after the page was built).
    void refreshTiles();

    bool isKeyLearning() const noexcept { return learn.isKeyListening(); }
    bool isMidiLearning() const noexcept { return learn.isMidiListening(); }
    TriggerTile& getHotkeyTile() noexcept { return learn.getKeyTile(); }
    TriggerTile& getMidiTile() noexcept { return learn.getMidiTile(); }
    juce::ComboBox& getGroupBox() noexcept { return groupBox; }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }
    const juce::Label& getKeyConflictLabel() const noexcept { return keyConflictLabel; }
    const juce::Label& getMidiConflictLabel() const noexcept { return midiConflictLabel; }
    const ArrowHintLabel& getKeyboardHint() const noexcept { return keyboardHint; }

    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;

private:
    void changed();

    Cart& cart;
    std::function<void()> onChanged;
    const NoteBindAccess& noteBind;
    juce::Label titleLabel, hotkeyLabel, groupLabel, midiNoteLabel, midiChannelLabel;
    TriggerLearn learn { *this, noteBind, { true, false, {}, cart.id, true }, squareSize };
    juce::ComboBox groupBox, channelBox;
    ArrowHintLabel keyboardHint;
    form::AutoHeightLabel midiHint, midiConflictLabel, keyConflictLabel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TriggersCuePage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggersCuePage)
};

} // namespace tarvelo
