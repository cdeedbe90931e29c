/*
 * Edits one Set trigger, a key chord and a MIDI note with its channel, and hands each change to
 * the owner as a whole binding. The learn object runs key and note capture; the callbacks set in
 * the constructor let it read the current values and report learnt or cleared ones, which are
 * stored here and then committed. When a tile changes, its conflict line is rewritten and the page
 * is laid out again, since those lines take space only while they have text. A Set without a
 * stable id gets a hint in place of the controls.
 */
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
// The literals here spell non-ASCII characters as UTF-8 bytes, and juce::String's plain char
// constructor expects ASCII, so such text has to come through this function.
juce::String fromUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const juce::String dash = fromUtf8 ("\xe2\x80\x94");
const juce::String warningSign = fromUtf8 ("\xe2\x9a\xa0");

// A wrapped hint's height: its text in the hint font plus a third of a line.
int wrappedHintHeight (const juce::Label& label, int width)
{
    // An empty label takes no height, so a conflict line without a conflict leaves no gap in its
    // column.
    if (label.getText().isEmpty())
        return 0;
    const auto font = uiFontOfHeight (16.0f);
    // The extra third of a line gives the text some slack: for a font 16 high, 16 * 0.35 = 5.6
    // rounds to 6 pixels.
    return measureWrappedTextHeight (label.getText(), font, width) + juce::roundToInt (font.getHeight() * 0.35f);
}

// Cuts a strip off the top of the area and shrinks the area by it, never by more than is left:
// asking for 24 with 10 remaining gives 10, then 0 from there on.
juce::Rectangle<int> takeFromTop (juce::Rectangle<int>& area, int height)
{
    // The inner max keeps the upper bound from falling below 0, because std::clamp requires its
    // lower bound not to exceed its upper one.
    return area.removeFromTop (std::clamp (height, 0, std::max (0, area.getHeight())));
}
} // namespace

const juce::String SetTriggerPage::description = fromUtf8 (
    "Load this Set from anywhere in Tarvelo \xe2\x80\x94 a key and/or MIDI note that switches to this Set. Global "
    "(works from any Set); honors the unsaved-changes prompt; ignored while this Set is already active.");

// The channel is limited to 0..16, where 0 means any channel; a note of -1 means none. Members
// initialise in the order they are declared, so noteBind is already filled when the default
// initialiser of learn uses it; keep it declared before learn.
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
    // Without keyboard focus the page would receive neither the key presses a key learn waits for
    // nor the focus loss it passes on to the learn object.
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

    learn.idleKeycap = [this]() -> TriggerLearn::Keycap
    {
        if (key.isEmpty())
            return { dash, "not set", true };
        // The stored text is parsed back into a key press and described again, so the keycap shows
        // the parsed key rather than the raw stored string.
        const auto parts = splitNumpadKeyLabel (parseStoredKey (key).getTextDescription());
        return { parts.mainText, parts.subText, false };
    };
    learn.onKeyLearnt = [this] (const juce::KeyPress& press)
    {
        // The key is kept as JUCE's text description, the form the keycap callback above parses
        // back and the conflict callback receives.
        key = press.getTextDescription();
        commitToView();
    };
    learn.onKeyCleared = [this]
    {
        key = {};
        commitToView();
    };
    learn.onKeyTileChanged = [this]
    {
        juce::String conflict;
        // The owner is asked about conflicts only for a settled key: not while a learn is
        // listening, not without a key, and not when no conflict callback was given. Otherwise the
        // line is emptied.
        if (! learn.isKeyListening() && key.isNotEmpty() && describeKeyConflict)
            if (const auto answer = describeKeyConflict (key); answer.isNotEmpty())
                conflict = warningSign + "  " + answer;
        keyConflictLabel.setText (conflict, juce::dontSendNotification);
        // The conflict line's height follows its text, so the column is laid out again after each
        // change.
        resized();
    };
    // The learn object asks for note and channel through these callbacks, so this page holds the
    // values that get committed.
    learn.currentNote = [this] { return note; };
    learn.currentChannel = [this] { return channel; };
    learn.onNoteLearnt = [this] (int learntNote, int learntChannel)
    {
        note = juce::jlimit (0, 127, learntNote);
        channel = juce::jlimit (0, 16, learntChannel);
        // Updated without notification: onChange would otherwise commit the same binding a second
        // time. Channel 3 selects item id 4.
        channelBox.setSelectedId (channel + 1, juce::dontSendNotification);
        commitToView();
    };
    learn.onNoteCleared = [this]
    {
        // Clears the note alone; the chosen channel stays and is committed with it.
        note = -1;
        commitToView();
    };
    learn.onMidiTileChanged = [this]
    {
        midiConflictLabel.setText (learn.midiConflictText(), juce::dontSendNotification);
        resized();
    };
    auto& keyTile = learn.getKeyTile();
    auto& midiTile = learn.getMidiTile();

    // Item ids are the channel plus one, because a JUCE ComboBox uses id 0 for no selection: omni
    // (0) has id 1, channel 16 has id 17.
    channelBox.addItem ("Any (omni)", 1);
    for (int ch = 1; ch <= 16; ++ch)
        channelBox.addItem ("Ch " + juce::String (ch), ch + 1);
    channelBox.setSelectedId (channel + 1, juce::dontSendNotification);
    channelBox.onChange = [this]
    {
        const int id = channelBox.getSelectedId();
        // Ids below 2 cover both no selection (0) and omni (1), and both give channel 0; id 5
        // gives channel 4.
        channel = id < 2 ? 0 : id - 1;
        commitToView();
        // Refreshed after the new channel is stored, because the learn object reads it through
        // currentChannel.
        refreshMidiTile();
    };
    markComboBoxAsFormControl (channelBox);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);
    // These are added hidden; the stable id then decides whether the hint or the trigger controls
    // appear, never both.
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

    // The first refresh comes last, when the callbacks it may use and the labels they write to are
    // all set up.
    refreshKeyTile();
    refreshMidiTile();
}

SetTriggerPage::~SetTriggerPage() = default;

// Passes the complete binding, not just the changed part, so the owner can replace its staged
// copy. Without a callback nothing happens.
void SetTriggerPage::commitToView()
{
    if (onCommit)
        onCommit (getBinding());
}

//==============================================================================
void SetTriggerPage::toggleKeyLearn() { learn.toggleKeyLearn(); }
void SetTriggerPage::toggleMidiLearn() { learn.toggleMidiLearn(); }
void SetTriggerPage::clearKey() { learn.clearKey(); }
void SetTriggerPage::clearMidiNote() { learn.clearMidiNote(); }
void SetTriggerPage::refreshKeyTile() { learn.refreshKeyTile(); }
void SetTriggerPage::refreshMidiTile() { learn.refreshMidiTile(); }
// The result tells JUCE whether the key was used; an unused key travels on to the parent
// component.
bool SetTriggerPage::keyPressed (const juce::KeyPress& press) { return learn.keyPressed (press); }
void SetTriggerPage::focusLost (FocusChangeType) { learn.focusLost(); }

//==============================================================================
void SetTriggerPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (takeFromTop (area, 24));
    takeFromTop (area, 8);
    descriptionLabel.setBounds (takeFromTop (area, wrappedHintHeight (descriptionLabel, area.getWidth())));
    takeFromTop (area, 14);
    takeFromTop (area, 14);
    // Without a stable id the trigger controls are hidden, so the hint is the last thing to place.
    if (! hasStableId)
    {
        noIdHint.setBounds (takeFromTop (area, wrappedHintHeight (noIdHint, area.getWidth())));
        return;
    }

    const int width = area.getWidth();
    // Two equal columns with a gap of 28, each at least 170 wide unless the page itself is
    // narrower. At a width of 600 each gets (600 - 28) / 2 = 286, and the right one starts at 314.
    const int columnWidth = std::min (width, std::max (170, (width - 28) / 2));
    auto left = area.withWidth (columnWidth);
    auto right = area.withTrimmedLeft (std::min (width, columnWidth + 28)).withWidth (columnWidth);

    const auto tileBounds = [] (juce::Rectangle<int>& column)
    {
        // A tile is 76 high and at most 2 * 76 + 8 = 160 wide, less in a narrower column.
        return takeFromTop (column, tileSize).withWidth (std::min (column.getWidth(), 2 * tileSize + 8));
    };
    keyHeading.setBounds (takeFromTop (left, 16));
    takeFromTop (left, 6);
    learn.getKeyTile().setBounds (tileBounds (left));
    takeFromTop (left, 10);
    keyHint.setBounds (takeFromTop (left, wrappedHintHeight (keyHint, left.getWidth())));
    keyConflictLabel.setBounds (takeFromTop (left, wrappedHintHeight (keyConflictLabel, left.getWidth())));

    midiHeading.setBounds (takeFromTop (right, 16));
    takeFromTop (right, 6);
    learn.getMidiTile().setBounds (tileBounds (right));
    takeFromTop (right, 10);
    // Label, gap and box want 92 + 6 + 120 = 218 pixels. Each takes at most what is left, so in a
    // column of 170 the box shrinks to 72.
    auto channelRow = takeFromTop (right, 26);
    channelLabel.setBounds (channelRow.removeFromLeft (std::min (92, channelRow.getWidth())));
    channelRow.removeFromLeft (std::min (6, channelRow.getWidth()));
    channelBox.setBounds (channelRow.removeFromLeft (std::min (120, channelRow.getWidth())));
    takeFromTop (right, 10);
    midiHint.setBounds (takeFromTop (right, wrappedHintHeight (midiHint, right.getWidth())));
    midiConflictLabel.setBounds (takeFromTop (right, wrappedHintHeight (midiConflictLabel, right.getWidth())));
}

} // namespace tarvelo
