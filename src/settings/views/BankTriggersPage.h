#pragma once

#include "ui/keyboard/PadKeyLayout.h"
#include "ui/widgets/LayoutHelpers.h"
#include "ui/widgets/NoteBindAccess.h"
#include "ui/widgets/TriggerLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tarvelo
{

// What a Bank focus key collides with: nothing, another Bank's key (its
// learned key or its default F-key), or a key of the positional pad layout.
struct BankFocusKeyConflict
{
    enum Kind : int { none = 0, otherBank = 1, padKey = 2 };
    int kind = none;
    int bankIndex = -1; // the other Bank for `otherBank`

    bool operator== (const BankFocusKeyConflict&) const = default;
};

// `bankKeys` are every Bank's learned key code in index order (0 for none);
// the Bank at `bankIndex` would focus on `keyCode`. Learned keys are
// compared ignoring letter case below 256, as the key handler matches them.
BankFocusKeyConflict findBankFocusKeyConflict (const std::vector<int>& bankKeys, int bankIndex, int keyCode,
                                               const PadKeyLayout& layout);

// The key's text description, or the default F-key of the first twelve
// Banks for key code 0 ("F3"), or nothing.
juce::String describeBankFocusKey (int keyCode, int bankIndex);

// The name of a MIDI note as the trigger pages show it: 60 is "C3".
juce::String bankTriggerNoteName (int note);

// The Bank Settings dialog's "Triggers" page: the computer key and the MIDI
// note (with its channel) that focus the Bank. The key is learnt from the
// next key pressed on the page, the note through the controller's MIDI
// learn; both warn when the key or note is used elsewhere. Staged for the
// dialog's Save. A MIDI learn still running when the page goes is
// cancelled. Owned by the dialog; message thread only.
class BankTriggersPage final : public juce::Component
{
public:
    static constexpr int squareSize = 76;

    BankTriggersPage (int bankIndex, int midiNote, int midiChannel, int keyCode, NoteBindAccess access);
    ~BankTriggersPage() override;

    int getMidiNote() const noexcept { return midiNote; }
    int getMidiChannel() const noexcept { return midiChannel; }
    int getKeyCode() const noexcept { return keyCode; }
    bool isKeyLearning() const noexcept { return learn.isKeyListening(); }
    bool isMidiLearning() const noexcept { return learn.isMidiListening(); }

    // The MIDI tile's Learn: starts or stops MIDI learn.
    void toggleLearn();
    // The key tile's Learn: starts or stops key learn.
    void toggleKeyLearn();

    TriggerTile& getKeyTile() noexcept { return learn.getKeyTile(); }
    TriggerTile& getMidiTile() noexcept { return learn.getMidiTile(); }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }
    const juce::Label& getKeyHintLabel() const noexcept { return keyHint; }
    const juce::Label& getKeyConflictLabel() const noexcept { return keyConflict; }
    const juce::Label& getMidiConflictLabel() const noexcept { return midiConflict; }

    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

private:
    void updateKeyLines();

    int bankIndex, midiNote, midiChannel, keyCode;
    NoteBindAccess noteBind;
    juce::Label titleLabel, keyHeading, midiHeading, channelHeading;
    TriggerLearn learn { *this, noteBind, { false, true, {}, -1 }, squareSize };
    juce::ComboBox channelBox;
    form::AutoHeightLabel keyHint, keyConflict, keyExplanation, midiExplanation, midiConflict;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankTriggersPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankTriggersPage)
};

} // namespace tarvelo
