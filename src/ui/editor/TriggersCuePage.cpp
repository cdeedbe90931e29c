/*
 * Lets the user give a cue a hotkey, an exclusive group and a MIDI note and channel, writing each
 * choice straight into the Cart it was given. The constructor wires the learn object's callbacks
 * and the two combo boxes: an edit first stores its value in the cart, then calls changed(), which
 * tells the owner. When a tile changes, its callback sets the conflict text and calls resized(),
 * because the conflict line takes up height only while it has text. Key presses and loss of focus
 * are passed on to the learn object.
 */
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
    // Without keyboard focus the page would get neither keyPressed() nor focusLost(), both of
    // which it forwards to learn.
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

    learn.idleKeycap = [this]() -> TriggerLearn::Keycap
    {
        if (cart.hotkey.isEmpty())
            return { utf8 ("\xe2\x80\x94"), "not set", true };
        // The stored text is parsed into a key and described again, so the keycap shows the key's
        // own description and not the raw string from the cart.
        const auto parts = splitNumpadKeyLabel (parseStoredKey (cart.hotkey).getTextDescription());
        return { parts.mainText, parts.subText, false };
    };
    learn.onKeyLearnt = [this] (const juce::KeyPress& key)
    {
        cart.hotkey = key.getTextDescription();
        changed();
    };
    learn.onKeyCleared = [this]
    {
        cart.hotkey = {};
        changed();
    };
    learn.onKeyTileChanged = [this]
    {
        juce::String conflict;
        // No conflict is looked up while a new key is awaited, without a hotkey or without the
        // callback; the text then stays empty, which clears an earlier warning.
        if (! learn.isKeyListening() && cart.hotkey.isNotEmpty() && noteBind.describeKeyConflict)
            conflict = noteBind.describeKeyConflict (cart.hotkey, cart.id);
        keyConflictLabel.setText (conflict, juce::dontSendNotification);
        resized();
    };

    // ComboBox reserves id 0 for no selection, so an id is the group plus one: None is 1, Group 3
    // is 4, Group 8 is 9.
    groupBox.addItem ("None", 1);
    for (int g = 1; g <= 8; ++g)
        groupBox.addItem ("Group " + juce::String (g), g + 1);
    // A group outside 0 to 8 is clamped for display only: 12 shows as Group 8, and the cart keeps
    // 12 until an edit replaces it.
    groupBox.setSelectedId (juce::jlimit (0, 8, cart.exclGroup) + 1, juce::dontSendNotification);
    groupBox.onChange = [this]
    {
        // With nothing selected the id is 0, and the limit makes that group 0 instead of -1.
        cart.exclGroup = std::max (0, groupBox.getSelectedId() - 1);
        changed();
    };

    learn.currentNote = [this] { return cart.midiNote; };
    learn.currentChannel = [this] { return cart.midiChannel; };
    learn.onNoteLearnt = [this] (int note, int channel)
    {
        cart.midiNote = note;
        cart.midiChannel = channel;
        // Set without notification, or channelBox.onChange would run as well and report the same
        // edit a second time.
        channelBox.setSelectedId (channel + 1, juce::dontSendNotification);
        changed();
    };
    learn.onNoteCleared = [this]
    {
        // -1 stands for no note; the channel goes back to 0, which the box shows as its entry with
        // id 1, any channel.
        cart.midiNote = -1;
        cart.midiChannel = 0;
        channelBox.setSelectedId (1, juce::dontSendNotification);
        changed();
    };
    learn.onMidiTileChanged = [this]
    {
        midiConflictLabel.setText (learn.midiConflictText(), juce::dontSendNotification);
        resized();
    };

    channelBox.addItem ("Any (omni)", 1);
    for (int ch = 1; ch <= 16; ++ch)
        channelBox.addItem (juce::String (ch), ch + 1);
    channelBox.setSelectedId (juce::jlimit (0, 16, cart.midiChannel) + 1, juce::dontSendNotification);
    channelBox.onChange = [this]
    {
        const int id = channelBox.getSelectedId();
        // Ids 0 (nothing selected) and 1 both mean any channel; id 11 gives channel 10.
        cart.midiChannel = id <= 1 ? 0 : id - 1;
        // Comes after the cart is written, because learn reads the channel through currentChannel.
        learn.refreshMidiTile();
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

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &hotkeyLabel, &learn.getKeyTile(),
                                                                &keyConflictLabel, &groupLabel, &groupBox, &keyboardHint,
                                                                &midiNoteLabel, &learn.getMidiTile(), &midiConflictLabel,
                                                                &midiChannelLabel, &channelBox, &midiHint })
        addAndMakeVisible (comp);

    // Comes last, since refreshing a tile may call the lambdas above, and they use the labels and
    // the layout.
    refreshTiles();
}

TriggersCuePage::~TriggersCuePage() = default;

void TriggersCuePage::changed()
{
    if (onChanged)
        onChanged();
}

//==============================================================================
void TriggersCuePage::toggleKeyLearn() { learn.toggleKeyLearn(); }
void TriggersCuePage::toggleLearn() { learn.toggleMidiLearn(); }

void TriggersCuePage::refreshTiles()
{
    learn.refreshKeyTile();
    learn.refreshMidiTile();
}
// The result tells JUCE whether the key was used; on false the key goes on to the parent
// component.
bool TriggersCuePage::keyPressed (const juce::KeyPress& key) { return learn.keyPressed (key); }
void TriggersCuePage::focusLost (FocusChangeType) { learn.focusLost(); }

//==============================================================================
void TriggersCuePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const int W = area.getWidth();
    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (10);
    // Two equal columns with 22 px between them: a page 640 wide has 608 inside its margins, so
    // each column gets 293 and the right one starts 315 into the area. The limit keeps a very
    // narrow page from giving a negative width.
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
        // The height is that of the text wrapped to the column, so a changed text needs another
        // resized() to move what lies below it.
        conflict.setBounds (column.removeFromTop (hasConflict ? conflict.getHeightForWidth (width) : 0));
        column.removeFromTop (hasConflict ? 14 : 0);
        boxLabel.setBounds (column.removeFromTop (18));
        column.removeFromTop (4);
        box.setBounds (column.removeFromTop (30).withWidth (std::min (width, boxWidth)));
        column.removeFromTop (14);
        hint.setBounds (column.removeFromTop (hint.getHeightForWidth (width)));
    };
    // Two squares and a gap of 8 make 160, the same width as the MIDI tile.
    layOutColumn (left, hotkeyLabel, learn.getKeyTile(), 2 * squareSize + 8, 14, keyConflictLabel, groupLabel, groupBox, 200,
                  keyboardHint);
    layOutColumn (right, midiNoteLabel, learn.getMidiTile(), 160, 8, midiConflictLabel, midiChannelLabel, channelBox, 160, midiHint);
}

} // namespace tarvelo
