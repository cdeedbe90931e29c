#include "settings/views/SetTriggerPage.h"

#include "settings/views/HotkeyPage.h"
#include "ui/cartwall/CartButtonGeometry.h"
#include "ui/keyboard/KeyMatching.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
juce::String fromUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const juce::String ellipsis = fromUtf8 ("\xe2\x80\xa6");
const juce::String dash = fromUtf8 ("\xe2\x80\x94");
const juce::String warningSign = fromUtf8 ("\xe2\x9a\xa0");

// A wrapped hint's height: its text in the hint font plus a third of a line.
int wrappedHintHeight (const juce::Label& label, int width)
{
    if (label.getText().isEmpty())
        return 0;
    const auto font = uiFontOfHeight (16.0f);
    return measureWrappedTextHeight (label.getText(), font, width) + juce::roundToInt (font.getHeight() * 0.35f);
}

juce::Rectangle<int> takeFromTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (std::clamp (height, 0, std::max (0, area.getHeight())));
}
} // namespace

const juce::String SetTriggerPage::description = fromUtf8 (
    "Load this Set from anywhere in Tarvelo \xe2\x80\x94 a key and/or MIDI note that switches to this Set. Global "
    "(works from any Set); honors the unsaved-changes prompt; ignored while this Set is already active.");

SetTriggerPage::SetTriggerPage (SetTriggerBinding initial, NoteBindAccess access,
                                std::function<juce::String (const juce::String&)> keyConflict,
                                std::function<void (const SetTriggerBinding&)> commit)
    : stableSetId (initial.stableSetId),
      key (initial.key),
      channel (juce::jlimit (0, 16, initial.channel)),
      note (initial.note),
      hasStableId (initial.stableSetId.isNotEmpty()),
      noteBind (std::move (access)),
      describeKeyConflict (std::move (keyConflict)),
      onCommit (std::move (commit))
{
    setWantsKeyboardFocus (true);

    titleLabel.setText ("Set Trigger", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    descriptionLabel.setText (description, juce::dontSendNotification);
    styleHintLabel (descriptionLabel);
    noIdHint.setText (noIdHintText, juce::dontSendNotification);
    styleHintLabel (noIdHint);

    keyHeading.setText ("SELECT KEY", juce::dontSendNotification);
    midiHeading.setText ("SELECT VIA MIDI", juce::dontSendNotification);
    styleHeadingLabel (keyHeading);
    styleHeadingLabel (midiHeading);
    channelLabel.setText ("MIDI CHANNEL", juce::dontSendNotification);
    styleFieldLabel (channelLabel);
    keyHint.setText (fromUtf8 ("Learn, then press any key \xe2\x80\x94 a single key or Ctrl / Shift / Alt + key. Esc "
                               "cancels, Delete clears."),
                     juce::dontSendNotification);
    midiHint.setText (fromUtf8 ("Learn, then send a note/pad from a controller \xe2\x80\x94 or set the channel "
                                "manually."),
                      juce::dontSendNotification);
    for (auto* label : { &keyHint, &midiHint, &keyConflictLabel, &midiConflictLabel })
        styleHintLabel (*label);
    // The conflict lines are warnings: the theme's warning colour, kept
    // through theme changes (no text role).
    for (auto* label : { &keyConflictLabel, &midiConflictLabel })
    {
        label->getProperties().remove (textRoleProperty);
        label->setColour (juce::Label::textColourId, currentTheme().warning);
    }

    keyTile.onLearn = [this] { toggleKeyLearn(); };
    keyTile.onClear = [this] { clearKey(); };
    midiTile.onLearn = [this] { toggleMidiLearn(); };
    midiTile.onClear = [this] { clearMidiNote(); };

    channelBox.addItem ("Any (omni)", 1);
    for (int ch = 1; ch <= 16; ++ch)
        channelBox.addItem ("Ch " + juce::String (ch), ch + 1);
    channelBox.setSelectedId (channel + 1, juce::dontSendNotification);
    channelBox.onChange = [this]
    {
        const int id = channelBox.getSelectedId();
        channel = id < 2 ? 0 : id - 1;
        commitToView();
        refreshMidiTile();
    };
    markComboBoxAsFormControl (channelBox);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);
    addChildComponent (noIdHint);
    for (auto* c : std::initializer_list<juce::Component*> { &keyHeading, &keyTile, &keyHint, &keyConflictLabel,
                                                             &midiHeading, &midiTile, &channelLabel, &channelBox,
                                                             &midiHint, &midiConflictLabel })
        addChildComponent (c);
    noIdHint.setVisible (! hasStableId);
    for (auto* c : std::initializer_list<juce::Component*> { &keyHeading, &keyTile, &keyHint, &keyConflictLabel,
                                                             &midiHeading, &midiTile, &channelLabel, &channelBox,
                                                             &midiHint, &midiConflictLabel })
        c->setVisible (hasStableId);

    refreshKeyTile();
    refreshMidiTile();
}

SetTriggerPage::~SetTriggerPage()
{
    // The controller's learn would otherwise swallow the next note-on.
    if (midiListening && noteBind.cancelNoteLearn)
        noteBind.cancelNoteLearn();
}

void SetTriggerPage::commitToView()
{
    if (onCommit)
        onCommit (getBinding());
}

//==============================================================================
void SetTriggerPage::toggleKeyLearn()
{
    if (keyListening)
        keyListening = false;
    else
    {
        if (midiListening)
        {
            midiListening = false;
            if (noteBind.cancelNoteLearn)
                noteBind.cancelNoteLearn();
            refreshMidiTile();
        }
        keyListening = true;
        grabKeyboardFocus();
    }
    refreshKeyTile();
}

void SetTriggerPage::stopKeyListening()
{
    keyListening = false;
    refreshKeyTile();
}

void SetTriggerPage::clearKey()
{
    key = {};
    keyListening = false;
    commitToView();
    refreshKeyTile();
}

bool SetTriggerPage::keyPressed (const juce::KeyPress& press)
{
    if (! keyListening)
        return false;

    const int code = press.getKeyCode();
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        key = {};
        keyListening = false;
        commitToView();
        refreshKeyTile();
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        stopKeyListening();
        return true;
    }
    if (code == juce::KeyPress::tabKey || code == juce::KeyPress::returnKey)
        return true; // still listening

    const auto text = press.getTextDescription();
    if (noteBind.isReservedKey && noteBind.isReservedKey (text))
    {
        // Refused: the tile says why and the page keeps listening.
        keyTile.getLearnButton().setButtonText ("Listening...");
        keyTile.getKeycap().setContent (warningSign, "reserved key", true);
        return true;
    }
    key = text;
    keyListening = false;
    commitToView();
    refreshKeyTile();
    return true;
}

void SetTriggerPage::focusLost (FocusChangeType)
{
    if (keyListening)
        stopKeyListening();
}

//==============================================================================
void SetTriggerPage::toggleMidiLearn()
{
    if (midiListening)
    {
        midiListening = false;
        if (noteBind.cancelNoteLearn)
            noteBind.cancelNoteLearn();
        refreshMidiTile();
        return;
    }
    if (! noteBind.beginNoteLearn)
        return;
    if (keyListening)
        stopKeyListening();
    midiListening = true;
    refreshMidiTile();
    noteBind.beginNoteLearn ([safe = juce::WeakReference<SetTriggerPage> (this)] (int learntNote, int learntChannel)
    {
        if (auto* page = safe.get())
            page->takeLearntNote (learntNote, learntChannel);
    });
}

void SetTriggerPage::takeLearntNote (int learntNote, int learntChannel)
{
    note = juce::jlimit (0, 127, learntNote);
    channel = juce::jlimit (0, 16, learntChannel);
    channelBox.setSelectedId (channel + 1, juce::dontSendNotification);
    midiListening = false;
    commitToView();
    refreshMidiTile();
}

void SetTriggerPage::clearMidiNote()
{
    note = -1;
    if (midiListening)
    {
        midiListening = false;
        if (noteBind.cancelNoteLearn)
            noteBind.cancelNoteLearn();
    }
    commitToView();
    refreshMidiTile();
}

//==============================================================================
void SetTriggerPage::refreshKeyTile()
{
    keyTile.getLearnButton().setButtonText (keyListening ? "Listening..." : "Learn");
    auto& keycap = keyTile.getKeycap();
    if (keyListening)
        keycap.setContent (ellipsis, "press a key", true);
    else if (key.isNotEmpty())
    {
        const auto parts = splitNumpadKeyLabel (parseStoredKey (key).getTextDescription());
        keycap.setContent (parts.mainText, parts.subText, false);
    }
    else
        keycap.setContent (dash, "not set", true);

    juce::String conflict;
    if (! keyListening && key.isNotEmpty() && describeKeyConflict)
        if (const auto answer = describeKeyConflict (key); answer.isNotEmpty())
            conflict = warningSign + "  " + answer;
    keyConflictLabel.setText (conflict, juce::dontSendNotification);
    resized();
}

void SetTriggerPage::refreshMidiTile()
{
    auto& learn = midiTile.getLearnButton();
    learn.setButtonText (midiListening ? "Listening..." : "Learn");
    learn.setEnabled (midiListening || noteBind.beginNoteLearn != nullptr);

    auto& keycap = midiTile.getKeycap();
    if (midiListening)
        keycap.setContent (ellipsis, "press a pad", true);
    else if (note < 0)
        keycap.setContent (dash, "not set", true);
    else
        keycap.setContent (midiNoteName (note), channel != 0 ? "ch " + juce::String (channel) : juce::String ("any ch"),
                           false);

    juce::String conflict;
    if (! midiListening && note >= 0 && noteBind.describeNoteConflict)
        if (const auto owner = noteBind.describeNoteConflict (note, channel, -1); owner.isNotEmpty())
            conflict = warningSign + "  Also used by " + owner + " (same note + channel).";
    midiConflictLabel.setText (conflict, juce::dontSendNotification);
    resized();
}

//==============================================================================
void SetTriggerPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (takeFromTop (area, 24));
    takeFromTop (area, 8);
    descriptionLabel.setBounds (takeFromTop (area, wrappedHintHeight (descriptionLabel, area.getWidth())));
    takeFromTop (area, 14);
    takeFromTop (area, 14);
    if (! hasStableId)
    {
        noIdHint.setBounds (takeFromTop (area, wrappedHintHeight (noIdHint, area.getWidth())));
        return;
    }

    const int width = area.getWidth();
    const int columnWidth = std::min (width, std::max (170, (width - 28) / 2));
    auto left = area.withWidth (columnWidth);
    auto right = area.withTrimmedLeft (std::min (width, columnWidth + 28)).withWidth (columnWidth);

    const auto tileBounds = [] (juce::Rectangle<int>& column)
    {
        return takeFromTop (column, tileSize).withWidth (std::min (column.getWidth(), 2 * tileSize + 8));
    };
    keyHeading.setBounds (takeFromTop (left, 16));
    takeFromTop (left, 6);
    keyTile.setBounds (tileBounds (left));
    takeFromTop (left, 10);
    keyHint.setBounds (takeFromTop (left, wrappedHintHeight (keyHint, left.getWidth())));
    keyConflictLabel.setBounds (takeFromTop (left, wrappedHintHeight (keyConflictLabel, left.getWidth())));

    midiHeading.setBounds (takeFromTop (right, 16));
    takeFromTop (right, 6);
    midiTile.setBounds (tileBounds (right));
    takeFromTop (right, 10);
    auto channelRow = takeFromTop (right, 26);
    channelLabel.setBounds (channelRow.removeFromLeft (std::min (92, channelRow.getWidth())));
    channelRow.removeFromLeft (std::min (6, channelRow.getWidth()));
    channelBox.setBounds (channelRow.removeFromLeft (std::min (120, channelRow.getWidth())));
    takeFromTop (right, 10);
    midiHint.setBounds (takeFromTop (right, wrappedHintHeight (midiHint, right.getWidth())));
    midiConflictLabel.setBounds (takeFromTop (right, wrappedHintHeight (midiConflictLabel, right.getWidth())));
}

} // namespace tarvelo
