#include "ui/editor/TriggersCuePage.h"

#include "ui/cartwall/CartButtonGeometry.h"
#include "ui/keyboard/KeyMatching.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

} // namespace

TriggersCuePage::TriggersCuePage (Cart& c, std::function<void()> changedCallback, const NoteBindAccess& access)
    : cart (c), onChanged (std::move (changedCallback)), noteBind (access)
{
    setWantsKeyboardFocus (true);

    titleLabel.setText ("Triggers", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    hotkeyLabel.setText ("HOTKEY LABEL", juce::dontSendNotification);
    groupLabel.setText ("EXCLUSIVE GROUP", juce::dontSendNotification);
    midiNoteLabel.setText ("MIDI NOTE (GLOBAL)", juce::dontSendNotification);
    midiChannelLabel.setText ("MIDI CHANNEL", juce::dontSendNotification);
    for (auto* l : { &hotkeyLabel, &groupLabel, &midiNoteLabel, &midiChannelLabel })
    {
        styleHeadingLabel (*l);
        l->setBorderSize ({});
    }

    hotkeyTile.onLearn = [this] { toggleKeyLearn(); };
    hotkeyTile.onClear = [this] { clearHotkey(); };

    groupBox.addItem ("None", 1);
    for (int g = 1; g <= 8; ++g)
        groupBox.addItem ("Group " + juce::String (g), g + 1);
    groupBox.setSelectedId (juce::jlimit (0, 8, cart.exclGroup) + 1, juce::dontSendNotification);
    groupBox.onChange = [this]
    {
        cart.exclGroup = std::max (0, groupBox.getSelectedId() - 1);
        changed();
    };

    midiTile.onLearn = [this] { toggleLearn(); };
    midiTile.onClear = [this] { clearMidiNote(); };

    channelBox.addItem ("Any (omni)", 1);
    for (int ch = 1; ch <= 16; ++ch)
        channelBox.addItem (juce::String (ch), ch + 1);
    channelBox.setSelectedId (juce::jlimit (0, 16, cart.midiChannel) + 1, juce::dontSendNotification);
    channelBox.onChange = [this]
    {
        const int id = channelBox.getSelectedId();
        cart.midiChannel = id <= 1 ? 0 : id - 1;
        refreshMidiTile();
        changed();
    };
    markComboBoxAsFormControl (groupBox);
    markComboBoxAsFormControl (channelBox);

    for (auto* l : { &midiConflictLabel, &keyConflictLabel })
    {
        l->setFont (uiFontOfHeight (16.0f, false));
        l->setColour (juce::Label::textColourId, currentTheme().accent);
        l->setJustificationType (juce::Justification::topLeft);
        l->setMinimumHorizontalScale (1.0f);
    }
    styleHintLabel (midiHint);
    midiHint.setText (utf8 ("Trigger this Cue from a MIDI controller (global \xe2\x80\x94 works in any Bank). Click Learn "
                            "then press a pad/key, or set the channel manually."),
                      juce::dontSendNotification);
    styleHintLabel (keyboardHint);
    keyboardHint.setText (utf8 ("Off mode: this key or chord triggers the pad. Positional mode (Settings \xe2\x86\x92 "
                                "Keyboard): the layout fires by grid location \xe2\x80\x94 the label is shown, not used."),
                          juce::dontSendNotification);

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &hotkeyLabel, &hotkeyTile, &keyConflictLabel,
                                                                &groupLabel, &groupBox, &keyboardHint, &midiNoteLabel,
                                                                &midiTile, &midiConflictLabel, &midiChannelLabel,
                                                                &channelBox, &midiHint })
        addAndMakeVisible (comp);

    refreshHotkeyTile();
    refreshMidiTile();
}

TriggersCuePage::~TriggersCuePage()
{
    // A rebuilt or closed editor never leaves the router learning.
    if (midiLearning && noteBind.cancelNoteLearn)
        noteBind.cancelNoteLearn();
}

void TriggersCuePage::changed()
{
    if (onChanged)
        onChanged();
}

//==============================================================================
void TriggersCuePage::refreshHotkeyTile()
{
    hotkeyTile.getLearnButton().setButtonText (keyLearning ? "Listening..." : "Learn");
    auto& keycap = hotkeyTile.getKeycap();
    if (keyLearning)
        keycap.setContent (utf8 ("\xe2\x80\xa6"), "press a key", true);
    else if (cart.hotkey.isNotEmpty())
    {
        const auto parts = splitNumpadKeyLabel (parseStoredKey (cart.hotkey).getTextDescription());
        keycap.setContent (parts.mainText, parts.subText, false);
    }
    else
        keycap.setContent (utf8 ("\xe2\x80\x94"), "not set", true);

    juce::String conflict;
    if (! keyLearning && cart.hotkey.isNotEmpty() && noteBind.describeKeyConflict)
        conflict = noteBind.describeKeyConflict (cart.hotkey, cart.id);
    keyConflictLabel.setText (conflict, juce::dontSendNotification);
    resized();
}

void TriggersCuePage::refreshMidiTile()
{
    auto& learn = midiTile.getLearnButton();
    learn.setButtonText (midiLearning ? "Listening..." : "Learn");
    // Without the router's learn the button cannot do anything: say so.
    learn.setEnabled (midiLearning || noteBind.beginNoteLearn != nullptr);
    learn.setTooltip (learn.isEnabled() ? juce::String() : juce::String ("MIDI learn is not available."));

    auto& keycap = midiTile.getKeycap();
    if (midiLearning)
        keycap.setContent (utf8 ("\xe2\x80\xa6"), "press a pad", true);
    else if (cart.midiNote < 0)
        keycap.setContent (utf8 ("\xe2\x80\x94"), "not set", true);
    else
        keycap.setContent (midiNoteName (cart.midiNote),
                           cart.midiChannel != 0 ? "ch " + juce::String (cart.midiChannel) : juce::String ("any ch"),
                           false);

    juce::String conflict;
    if (! midiLearning && cart.midiNote >= 0 && noteBind.describeNoteConflict)
    {
        const auto owner = noteBind.describeNoteConflict (cart.midiNote, cart.midiChannel, cart.id);
        if (owner.isNotEmpty())
            conflict = "Also used by " + owner + " (same note + channel).";
    }
    midiConflictLabel.setText (conflict, juce::dontSendNotification);
    resized();
}

//==============================================================================
void TriggersCuePage::toggleKeyLearn()
{
    if (keyLearning)
        keyLearning = false;
    else
    {
        if (midiLearning)
            toggleLearn();
        keyLearning = true;
        grabKeyboardFocus();
    }
    refreshHotkeyTile();
}

void TriggersCuePage::stopKeyLearn()
{
    keyLearning = false;
    refreshHotkeyTile();
}

void TriggersCuePage::clearHotkey()
{
    cart.hotkey = {};
    keyLearning = false;
    refreshHotkeyTile();
    changed();
}

bool TriggersCuePage::keyPressed (const juce::KeyPress& key)
{
    if (! keyLearning)
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        stopKeyLearn();
        return true;
    }
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        cart.hotkey = {};
        keyLearning = false;
        changed();
        refreshHotkeyTile();
        return true;
    }
    if (code == juce::KeyPress::tabKey || code == juce::KeyPress::returnKey)
        return true; // learning goes on

    const auto description = key.getTextDescription();
    if (noteBind.isReservedKey && noteBind.isReservedKey (description))
    {
        // Refused: the keycap says why and the page keeps listening.
        hotkeyTile.getLearnButton().setButtonText ("Listening...");
        hotkeyTile.getKeycap().setContent (utf8 ("\xe2\x9a\xa0"), "reserved key", true);
        resized();
        return true;
    }
    cart.hotkey = description;
    keyLearning = false;
    changed();
    refreshHotkeyTile();
    return true;
}

void TriggersCuePage::focusLost (FocusChangeType)
{
    if (keyLearning)
        stopKeyLearn();
}

//==============================================================================
void TriggersCuePage::toggleLearn()
{
    if (midiLearning)
    {
        midiLearning = false;
        if (noteBind.cancelNoteLearn)
            noteBind.cancelNoteLearn();
        refreshMidiTile();
        return;
    }
    if (! noteBind.beginNoteLearn)
        return;
    if (keyLearning)
        stopKeyLearn();
    midiLearning = true;
    refreshMidiTile();
    noteBind.beginNoteLearn ([safe = juce::WeakReference<TriggersCuePage> (this)] (int note, int channel)
    {
        if (auto* page = safe.get())
            page->takeLearntNote (note, channel);
    });
}

void TriggersCuePage::takeLearntNote (int note, int channel)
{
    cart.midiNote = note;
    cart.midiChannel = channel;
    channelBox.setSelectedId (channel + 1, juce::dontSendNotification);
    midiLearning = false;
    refreshMidiTile();
    changed();
}

void TriggersCuePage::clearMidiNote()
{
    cart.midiNote = -1;
    cart.midiChannel = 0;
    channelBox.setSelectedId (1, juce::dontSendNotification);
    refreshMidiTile();
    changed();
}

//==============================================================================
void TriggersCuePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const int W = area.getWidth();
    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (10);
    const int columnWidth = std::max (0, (W - 22) / 2);
    auto left = area.withWidth (columnWidth);
    auto right = area.withTrimmedLeft (columnWidth + 22);

    // One column: a heading, the tile, the conflict line (no space when it
    // is empty), a heading, the box and the hint.
    auto layOutColumn = [] (juce::Rectangle<int> column, juce::Label& tileLabel, TriggerTile& tile, int tileWidth,
                            int gapAfterTile, form::AutoHeightLabel& conflict, juce::Label& boxLabel,
                            juce::ComboBox& box, int boxWidth, form::AutoHeightLabel& hint)
    {
        const int width = column.getWidth();
        tileLabel.setBounds (column.removeFromTop (18));
        column.removeFromTop (4);
        tile.setBounds (column.removeFromTop (squareSize).withWidth (std::min (width, tileWidth)));
        column.removeFromTop (gapAfterTile);
        const bool hasConflict = conflict.getText().isNotEmpty();
        conflict.setBounds (column.removeFromTop (hasConflict ? conflict.getHeightForWidth (width) : 0));
        column.removeFromTop (hasConflict ? 14 : 0);
        boxLabel.setBounds (column.removeFromTop (18));
        column.removeFromTop (4);
        box.setBounds (column.removeFromTop (30).withWidth (std::min (width, boxWidth)));
        column.removeFromTop (14);
        hint.setBounds (column.removeFromTop (hint.getHeightForWidth (width)));
    };
    layOutColumn (left, hotkeyLabel, hotkeyTile, 2 * squareSize + 8, 14, keyConflictLabel, groupLabel, groupBox, 200,
                  keyboardHint);
    layOutColumn (right, midiNoteLabel, midiTile, 160, 8, midiConflictLabel, midiChannelLabel, channelBox, 160, midiHint);
}

} // namespace tarvelo
