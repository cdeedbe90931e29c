/*
 * Finds what a Bank focus key collides with, puts keys into words, and runs the page where a
 * Bank's focus key and MIDI note are chosen. The page holds the key code, note and channel itself,
 * and the TriggerLearn member reads and changes them through the callbacks set in the constructor.
 * Key code 0 stands for the Bank's default, note -1 for no note and channel 0 for any channel. New
 * key lines or a new MIDI warning end in resized(), because the warnings take up room only while
 * they have text.
 */
#include "settings/views/BankTriggersPage.h"

#include "ui/cartwall/CartButtonGeometry.h"
#include "ui/keyboard/KeyMatching.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

// The literals hold dashes as raw UTF-8 bytes, which juce::String's plain char constructor does
// not decode, so they have to go through CharPointer_UTF8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The first twelve Banks have an F-key: index 2 gives "F3 (Bank position)". Index 12 and up, or a
// negative one, gets the general wording.
juce::String positionText (int bankIndex)
{
    return juce::isPositiveAndBelow (bankIndex, 12) ? "F" + juce::String (bankIndex + 1) + " (Bank position)"
                                                    : juce::String ("Next/Prev Bank or a learned key");
}

} // namespace

// Checks in a fixed order and returns the first hit: learned keys, then default F-keys, then pad
// keys. With bankKeys { 0, 'Q', 0 } and bankIndex 2, F1 conflicts with Bank 0 through its default.
// F2 does not conflict with Bank 1, whose learned Q has replaced it.
BankFocusKeyConflict findBankFocusKeyConflict (const std::vector<int>& bankKeys, int bankIndex, int k,
                                               const PadKeyLayout& layout)
{
    if (k == 0)
        return {};
    // Works on a copy with the Bank's own entry cleared, so that its present key is not reported
    // as a conflict with itself. An index outside the list clears nothing.
    auto keys = bankKeys;
    if (juce::isPositiveAndBelow (bankIndex, (int) keys.size()))
        keys[(size_t) bankIndex] = 0;

    for (int j = 0; j < (int) keys.size(); ++j)
        if (keys[(size_t) j] != 0 && sameKeyCode (keys[(size_t) j], k))
            return { BankFocusKeyConflict::otherBank, j };

    // A Bank holds on to its default F-key only while it has no learned key, hence the test for 0.
    // This relies on the codes of F1 to F12 being consecutive.
    for (int j = 0; j < std::min (12, (int) keys.size()); ++j)
        if (keys[(size_t) j] == 0 && k == juce::KeyPress::F1Key + j)
        {
            if (j == bankIndex)
                break; // its own default key
            return { BankFocusKeyConflict::otherBank, j };
        }

    // Codes of 65536 and above skip the pad comparison, so for them only the two Bank checks
    // count.
    if (k >= 65536)
        return {};
    // Only k is folded here; the layout's keys are compared as stored, so they must already be in
    // folded form to match. A 0 in the layout is an empty pad and is skipped.
    const int folded = foldedKeyCode (k);
    for (const auto padKey : layout.keys)
        if (padKey != 0 && padKey == folded)
            return { BankFocusKeyConflict::padKey, -1 };
    return {};
}

// Key code 0 falls back to the position: index 2 gives "F3", index 12 an empty string.
juce::String describeBankFocusKey (int keyCode, int bankIndex)
{
    if (keyCode != 0)
        return juce::KeyPress (keyCode).getTextDescription();
    return juce::isPositiveAndBelow (bankIndex, 12) ? "F" + juce::String (bankIndex + 1) : juce::String();
}

juce::String bankTriggerNoteName (int note)
{
    return midiNoteName (note);
}

//==============================================================================
BankTriggersPage::BankTriggersPage (int index, int note, int channel, int key, NoteBindAccess access)
    : bankIndex (index), midiNote (note), midiChannel (juce::jlimit (0, 16, channel)), keyCode (key),
      noteBind (std::move (access))
{
    // Key learn depends on the page having keyboard focus: keyPressed() and focusLost() below both
    // pass straight on to learn.
    setWantsKeyboardFocus (true);
    titleLabel.setText ("Triggers", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    keyHeading.setText ("SELECT KEY", juce::dontSendNotification);
    midiHeading.setText ("SELECT VIA MIDI", juce::dontSendNotification);
    channelHeading.setText ("MIDI CHANNEL", juce::dontSendNotification);
    // Without a border the heading text starts flush with the left edge of the tile below it.
    for (auto* l : { &keyHeading, &midiHeading, &channelHeading })
    {
        styleHeadingLabel (*l);
        l->setBorderSize ({});
    }

    // Supplies the key tile's text while no key is being learnt. A learned key is split into main
    // and small text; with none, the tile shows the default F-key, or a dash from the thirteenth
    // Bank on, and the last field is true.
    learn.idleKeycap = [this]() -> TriggerLearn::Keycap
    {
        if (keyCode != 0)
        {
            const auto parts = splitNumpadKeyLabel (describeBankFocusKey (keyCode, bankIndex));
            return { parts.mainText, parts.subText, false };
        }
        return { juce::isPositiveAndBelow (bankIndex, 12) ? "F" + juce::String (bankIndex + 1) : utf8 ("\xe2\x80\x94"),
                 "default", true };
    };
    learn.onKeyLearnt = [this] (const juce::KeyPress& key) { keyCode = key.getKeyCode(); };
    learn.onKeyCleared = [this] { keyCode = 0; };
    learn.onKeyTileChanged = [this] { updateKeyLines(); };
    learn.currentNote = [this] { return midiNote; };
    learn.currentChannel = [this] { return midiChannel; };
    // Box ids are the channel plus one, because a ComboBox uses id 0 for "nothing selected":
    // channel 10 is id 11. The box is set without notification, so its onChange does not run for a
    // change that came from learn.
    learn.onNoteLearnt = [this] (int note, int channel)
    {
        midiNote = note;
        midiChannel = juce::jlimit (0, 16, channel);
        channelBox.setSelectedId (midiChannel + 1, juce::dontSendNotification);
    };
    learn.onNoteCleared = [this]
    {
        midiNote = -1;
        midiChannel = 0;
        channelBox.setSelectedId (1, juce::dontSendNotification);
    };
    // The warning may have appeared, gone or changed its number of lines, so the column below it
    // is laid out again.
    learn.onMidiTileChanged = [this]
    {
        midiConflict.setText (learn.midiConflictText(), juce::dontSendNotification);
        resized();
    };

    styleHintLabel (keyHint);
    styleHintLabel (keyExplanation);
    keyExplanation.setText (utf8 ("Press this key to focus the Bank; its pads then trigger. F1-F12 map to Banks 1-12 by "
                                  "default \xe2\x80\x94 Learn to override with any key."),
                            juce::dontSendNotification);
    styleHintLabel (midiExplanation);
    midiExplanation.setText (utf8 ("Focus this Bank from a MIDI controller (global \xe2\x80\x94 works from any Bank). "
                                   "Click Learn then press a pad/key, or set the channel manually."),
                             juce::dontSendNotification);
    // A minimum horizontal scale of 1 keeps long warnings from being squeezed sideways; resized()
    // gives them the height their text asks for instead.
    for (auto* l : { &keyConflict, &midiConflict })
    {
        l->setFont (uiFontOfHeight (16.0f));
        l->setColour (juce::Label::textColourId, currentTheme().accent);
        l->setJustificationType (juce::Justification::topLeft);
        l->setMinimumHorizontalScale (1.0f);
    }
    for (auto* l : { &keyHint, &keyExplanation, &midiExplanation })
        l->setJustificationType (juce::Justification::topLeft);

    channelBox.addItem ("Any (omni)", 1);
    for (int ch = 1; ch <= 16; ++ch)
        channelBox.addItem (juce::String (ch), ch + 1);
    channelBox.setSelectedId (midiChannel + 1, juce::dontSendNotification);
    channelBox.onChange = [this]
    {
        // Ids 0 (nothing selected) and 1 both mean any channel; id 11 gives channel 10.
        const int id = channelBox.getSelectedId();
        midiChannel = id < 2 ? 0 : id - 1;
        learn.refreshMidiTile();
    };
    markComboBoxAsFormControl (channelBox);

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &keyHeading, &learn.getKeyTile(), &keyHint,
                                                                &keyConflict, &keyExplanation, &midiHeading,
                                                                &learn.getMidiTile(),
                                                                &channelHeading, &channelBox, &midiConflict,
                                                                &midiExplanation })
        addAndMakeVisible (comp);
    // Refreshed last, once the callbacks are set. The key hint gets its text only in
    // updateKeyLines(), which runs from onKeyTileChanged.
    learn.refreshKeyTile();
    learn.refreshMidiTile();
}

BankTriggersPage::~BankTriggersPage() = default;

//==============================================================================
void BankTriggersPage::updateKeyLines()
{
    const auto position = positionText (bankIndex);
    keyHint.setText (keyCode != 0 ? "Custom: " + describeBankFocusKey (keyCode, bankIndex) + " replaces " + position + "."
                                  : "Default: " + position + ". Learn to override.",
                     juce::dontSendNotification);

    // The warning is blank while a key is being learnt, and also when the owner supplied no
    // conflict function.
    juce::String conflict;
    if (! learn.isKeyListening() && noteBind.describeBankKeyConflict)
    {
        // A default key can collide as well, so it is checked like a learned one: for Bank index 2
        // without a learned key, F1Key + 2 is F3. A later Bank without a learned key has nothing
        // to check.
        int effective = keyCode;
        if (effective == 0 && juce::isPositiveAndBelow (bankIndex, 12))
            effective = juce::KeyPress::F1Key + bankIndex;
        if (effective != 0)
            conflict = noteBind.describeBankKeyConflict (effective, bankIndex);
    }
    keyConflict.setText (conflict, juce::dontSendNotification);
    resized();
}

void BankTriggersPage::toggleKeyLearn() { learn.toggleKeyLearn(); }
void BankTriggersPage::toggleLearn() { learn.toggleMidiLearn(); }
bool BankTriggersPage::keyPressed (const juce::KeyPress& key) { return learn.keyPressed (key); }
void BankTriggersPage::focusLost (FocusChangeType) { learn.focusLost(); }

//==============================================================================
void BankTriggersPage::resized()
{
    // Two columns with a gap of 22. A page 622 wide leaves 590 inside the margins, so each column
    // is (590 - 22) / 2 = 284 wide and the right one starts 306 in. Heights are cut to what is
    // left, so a page that is too low gives the last items zero height.
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (area.removeFromTop (std::min (24, area.getHeight())));
    area.removeFromTop (std::min (10, area.getHeight()));
    const int columnWidth = std::max (0, (area.getWidth() - 22) / 2);
    auto left = area.withWidth (columnWidth);
    auto right = area.withTrimmedLeft (std::min (area.getWidth(), columnWidth + 22));
    const auto take = [] (juce::Rectangle<int>& column, int h) { return column.removeFromTop (std::max (0, std::min (h, column.getHeight()))); };
    // An empty warning takes neither height nor its gap of 14, so the explanation below moves up.
    const auto conflictBlock = [&take] (juce::Rectangle<int>& column, form::AutoHeightLabel& label)
    {
        const bool has = label.getText().isNotEmpty();
        label.setBounds (take (column, has ? label.getHeightForWidth (column.getWidth()) : 0));
        take (column, has ? 14 : 0);
    };

    keyHeading.setBounds (take (left, 18));
    take (left, 4);
    learn.getKeyTile().setBounds (take (left, squareSize).withWidth (std::min (left.getWidth(), 160)));
    take (left, 4);
    keyHint.setBounds (take (left, keyHint.getHeightForWidth (left.getWidth())));
    take (left, 14);
    conflictBlock (left, keyConflict);
    keyExplanation.setBounds (take (left, keyExplanation.getHeightForWidth (left.getWidth())));

    midiHeading.setBounds (take (right, 18));
    take (right, 4);
    learn.getMidiTile().setBounds (take (right, squareSize).withWidth (std::min (right.getWidth(), 160)));
    take (right, 14);
    channelHeading.setBounds (take (right, 18));
    take (right, 4);
    channelBox.setBounds (take (right, 30).withWidth (std::min (right.getWidth(), 160)));
    take (right, 14);
    conflictBlock (right, midiConflict);
    midiExplanation.setBounds (take (right, midiExplanation.getHeightForWidth (right.getWidth())));
}

} // namespace tarvelo
