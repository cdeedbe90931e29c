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

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

juce::String positionText (int bankIndex)
{
    return juce::isPositiveAndBelow (bankIndex, 12) ? "F" + juce::String (bankIndex + 1) + " (Bank position)"
                                                    : juce::String ("Next/Prev Bank or a learned key");
}

} // namespace

BankFocusKeyConflict findBankFocusKeyConflict (const std::vector<int>& bankKeys, int bankIndex, int k,
                                               const PadKeyLayout& layout)
{
    if (k == 0)
        return {};
    auto keys = bankKeys;
    if (juce::isPositiveAndBelow (bankIndex, (int) keys.size()))
        keys[(size_t) bankIndex] = 0;

    for (int j = 0; j < (int) keys.size(); ++j)
        if (keys[(size_t) j] != 0 && sameKeyCode (keys[(size_t) j], k))
            return { BankFocusKeyConflict::otherBank, j };

    for (int j = 0; j < std::min (12, (int) keys.size()); ++j)
        if (keys[(size_t) j] == 0 && k == juce::KeyPress::F1Key + j)
        {
            if (j == bankIndex)
                break; // its own default key
            return { BankFocusKeyConflict::otherBank, j };
        }

    if (k >= 65536)
        return {};
    const int folded = foldedKeyCode (k);
    for (const auto padKey : layout.keys)
        if (padKey != 0 && padKey == folded)
            return { BankFocusKeyConflict::padKey, -1 };
    return {};
}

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
    setWantsKeyboardFocus (true);
    titleLabel.setText ("Triggers", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    keyHeading.setText ("SELECT KEY", juce::dontSendNotification);
    midiHeading.setText ("SELECT VIA MIDI", juce::dontSendNotification);
    channelHeading.setText ("MIDI CHANNEL", juce::dontSendNotification);
    for (auto* l : { &keyHeading, &midiHeading, &channelHeading })
    {
        styleHeadingLabel (*l);
        l->setBorderSize ({});
    }

    keyTile.onLearn = [this] { toggleKeyLearn(); };
    keyTile.onClear = [this] { clearKey(); };
    midiTile.onLearn = [this] { toggleLearn(); };
    midiTile.onClear = [this] { clearMidi(); };

    styleHintLabel (keyHint);
    styleHintLabel (keyExplanation);
    keyExplanation.setText (utf8 ("Press this key to focus the Bank; its pads then trigger. F1-F12 map to Banks 1-12 by "
                                  "default \xe2\x80\x94 Learn to override with any key."),
                            juce::dontSendNotification);
    styleHintLabel (midiExplanation);
    midiExplanation.setText (utf8 ("Focus this Bank from a MIDI controller (global \xe2\x80\x94 works from any Bank). "
                                   "Click Learn then press a pad/key, or set the channel manually."),
                             juce::dontSendNotification);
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
        const int id = channelBox.getSelectedId();
        midiChannel = id < 2 ? 0 : id - 1;
        refreshMidiTile();
    };
    markComboBoxAsFormControl (channelBox);

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &keyHeading, &keyTile, &keyHint,
                                                                &keyConflict, &keyExplanation, &midiHeading, &midiTile,
                                                                &channelHeading, &channelBox, &midiConflict,
                                                                &midiExplanation })
        addAndMakeVisible (comp);
    refreshKeyTile();
    refreshMidiTile();
}

BankTriggersPage::~BankTriggersPage()
{
    // A closed dialog never leaves the router learning for it.
    if (midiLearning && noteBind.cancelNoteLearn)
        noteBind.cancelNoteLearn();
}

//==============================================================================
void BankTriggersPage::refreshKeyTile()
{
    keyTile.getLearnButton().setButtonText (keyLearning ? "Listening..." : "Learn");
    auto& keycap = keyTile.getKeycap();
    if (keyLearning)
        keycap.setContent (utf8 ("\xe2\x80\xa6"), "press a key", true);
    else if (keyCode != 0)
    {
        const auto parts = splitNumpadKeyLabel (describeBankFocusKey (keyCode, bankIndex));
        keycap.setContent (parts.mainText, parts.subText, false);
    }
    else
        keycap.setContent (juce::isPositiveAndBelow (bankIndex, 12) ? "F" + juce::String (bankIndex + 1)
                                                                    : utf8 ("\xe2\x80\x94"),
                           "default", true);

    const auto position = positionText (bankIndex);
    keyHint.setText (keyCode != 0 ? "Custom: " + describeBankFocusKey (keyCode, bankIndex) + " replaces " + position + "."
                                  : "Default: " + position + ". Learn to override.",
                     juce::dontSendNotification);

    juce::String conflict;
    if (! keyLearning && noteBind.describeBankKeyConflict)
    {
        int effective = keyCode;
        if (effective == 0 && juce::isPositiveAndBelow (bankIndex, 12))
            effective = juce::KeyPress::F1Key + bankIndex;
        if (effective != 0)
            conflict = noteBind.describeBankKeyConflict (effective, bankIndex);
    }
    keyConflict.setText (conflict, juce::dontSendNotification);
    resized();
}

void BankTriggersPage::refreshMidiTile()
{
    midiTile.getLearnButton().setButtonText (midiLearning ? "Listening..." : "Learn");
    auto& learn = midiTile.getLearnButton();
    learn.setEnabled (midiLearning || noteBind.beginNoteLearn != nullptr);
    learn.setTooltip (learn.isEnabled() ? juce::String() : juce::String ("MIDI learn is not available."));

    auto& keycap = midiTile.getKeycap();
    if (midiLearning)
        keycap.setContent (utf8 ("\xe2\x80\xa6"), "press a pad", true);
    else if (midiNote < 0)
        keycap.setContent (utf8 ("\xe2\x80\x94"), "not set", true);
    else
        keycap.setContent (bankTriggerNoteName (midiNote),
                           midiChannel != 0 ? "ch " + juce::String (midiChannel) : juce::String ("any ch"), false);

    juce::String conflict;
    if (! midiLearning && midiNote >= 0 && noteBind.describeNoteConflict)
    {
        const auto owner = noteBind.describeNoteConflict (midiNote, midiChannel, -1);
        if (owner.isNotEmpty())
            conflict = "Also used by " + owner + " (same note + channel).";
    }
    midiConflict.setText (conflict, juce::dontSendNotification);
    resized();
}

//==============================================================================
void BankTriggersPage::toggleKeyLearn()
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
    refreshKeyTile();
}

void BankTriggersPage::clearKey()
{
    keyCode = 0;
    keyLearning = false;
    refreshKeyTile();
}

bool BankTriggersPage::keyPressed (const juce::KeyPress& key)
{
    if (! keyLearning)
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::spaceKey || code == juce::KeyPress::deleteKey)
    {
        keyCode = 0;
        keyLearning = false;
    }
    else if (code == juce::KeyPress::escapeKey)
        keyLearning = false; // the key stays; the dialog stays open
    else if (code == juce::KeyPress::tabKey || code == juce::KeyPress::returnKey || code == 0)
        return true; // still listening
    else
    {
        keyCode = code;
        keyLearning = false;
    }
    refreshKeyTile();
    return true;
}

void BankTriggersPage::focusLost (FocusChangeType)
{
    if (keyLearning)
    {
        keyLearning = false;
        refreshKeyTile();
    }
}

//==============================================================================
void BankTriggersPage::toggleLearn()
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
    {
        keyLearning = false;
        refreshKeyTile();
    }
    midiLearning = true;
    refreshMidiTile();
    noteBind.beginNoteLearn ([safe = juce::WeakReference<BankTriggersPage> (this)] (int note, int channel)
    {
        if (auto* page = safe.get())
            page->takeLearntNote (note, channel);
    });
}

void BankTriggersPage::takeLearntNote (int note, int channel)
{
    midiNote = note;
    midiChannel = juce::jlimit (0, 16, channel);
    channelBox.setSelectedId (midiChannel + 1, juce::dontSendNotification);
    midiLearning = false;
    refreshMidiTile();
}

void BankTriggersPage::clearMidi()
{
    if (midiLearning)
    {
        midiLearning = false;
        if (noteBind.cancelNoteLearn)
            noteBind.cancelNoteLearn();
    }
    midiNote = -1;
    midiChannel = 0;
    channelBox.setSelectedId (1, juce::dontSendNotification);
    refreshMidiTile();
}

//==============================================================================
void BankTriggersPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (area.removeFromTop (std::min (24, area.getHeight())));
    area.removeFromTop (std::min (10, area.getHeight()));
    const int columnWidth = std::max (0, (area.getWidth() - 22) / 2);
    auto left = area.withWidth (columnWidth);
    auto right = area.withTrimmedLeft (std::min (area.getWidth(), columnWidth + 22));
    const auto take = [] (juce::Rectangle<int>& column, int h) { return column.removeFromTop (std::max (0, std::min (h, column.getHeight()))); };
    const auto conflictBlock = [&take] (juce::Rectangle<int>& column, form::AutoHeightLabel& label)
    {
        const bool has = label.getText().isNotEmpty();
        label.setBounds (take (column, has ? label.getHeightForWidth (column.getWidth()) : 0));
        take (column, has ? 14 : 0);
    };

    keyHeading.setBounds (take (left, 18));
    take (left, 4);
    keyTile.setBounds (take (left, squareSize).withWidth (std::min (left.getWidth(), 160)));
    take (left, 4);
    keyHint.setBounds (take (left, keyHint.getHeightForWidth (left.getWidth())));
    take (left, 14);
    conflictBlock (left, keyConflict);
    keyExplanation.setBounds (take (left, keyExplanation.getHeightForWidth (left.getWidth())));

    midiHeading.setBounds (take (right, 18));
    take (right, 4);
    midiTile.setBounds (take (right, squareSize).withWidth (std::min (right.getWidth(), 160)));
    take (right, 14);
    channelHeading.setBounds (take (right, 18));
    take (right, 4);
    channelBox.setBounds (take (right, 30).withWidth (std::min (right.getWidth(), 160)));
    take (right, 14);
    conflictBlock (right, midiConflict);
    midiExplanation.setBounds (take (right, midiExplanation.getHeightForWidth (right.getWidth())));
}

} // namespace tarvelo
