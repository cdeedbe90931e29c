/*
 * Runs a key learn and a MIDI learn as two flags, and starting either one ends the other first.
 * Clicks arrive through the tiles' callbacks, key presses through keyPressed, and a learnt note
 * through the callback handed to beginNoteLearn. When a key or note is learnt or cleared, the
 * page's hook runs before the tile is refreshed, because the refresh reads the page's values back
 * through idleKeycap, currentNote and currentChannel. The page therefore has to store the new
 * value inside the hook.
 */
#include "ui/widgets/TriggerLearn.h"

#include "ui/cartwall/CartButtonGeometry.h"

namespace tarvelo
{
namespace
{
// A juce::String built straight from a char pointer expects plain ASCII, so the symbols below have
// to be passed as UTF-8 explicitly.
juce::String fromUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const juce::String ellipsis = fromUtf8 ("\xe2\x80\xa6");
const juce::String dash = fromUtf8 ("\xe2\x80\x94");
const juce::String warningSign = fromUtf8 ("\xe2\x9a\xa0");
const char* const listeningText = "Listening...";
const char* const learnText = "Learn";
} // namespace

TriggerLearn::TriggerLearn (juce::Component& owner, const NoteBindAccess& access, Options opts, int tileSize)
    : focusOwner (owner), noteBind (access), options (std::move (opts)), keyTile (tileSize), midiTile (tileSize)
{
    keyTile.onLearn = [this] { toggleKeyLearn(); };
    keyTile.onClear = [this] { clearKey(); };
    midiTile.onLearn = [this] { toggleMidiLearn(); };
    midiTile.onClear = [this] { clearMidiNote(); };
}

TriggerLearn::~TriggerLearn()
{
    // The controller's learn would otherwise swallow the next note-on.
    if (midiListening && noteBind.cancelNoteLearn)
        noteBind.cancelNoteLearn();
}

//==============================================================================
void TriggerLearn::toggleKeyLearn()
{
    if (keyListening)
        keyListening = false;
    else
    {
        // The MIDI tile needs its own redraw here, since the refresh at the end covers the key
        // tile only.
        if (midiListening)
        {
            cancelMidiListening();
            refreshMidiTile();
        }
        keyListening = true;
        // Key presses go to the focused component and its parents, so without the focus the learn
        // might not see the next key.
        focusOwner.grabKeyboardFocus();
    }
    refreshKeyTile();
}

void TriggerLearn::stopKeyListening()
{
    keyListening = false;
    refreshKeyTile();
}

void TriggerLearn::clearKey()
{
    keyListening = false;
    if (onKeyCleared)
        onKeyCleared();
    refreshKeyTile();
}

bool TriggerLearn::keyPressed (const juce::KeyPress& press)
{
    // False hands the key back to the page, which can then use it as usual.
    if (! keyListening)
        return false;

    // The key code carries no modifiers, so Shift+Escape ends the learn just as Escape does.
    const int code = press.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        stopKeyListening(); // the key stays
        return true;
    }
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey
        || (options.spaceClearsKey && code == juce::KeyPress::spaceKey))
    {
        clearKey();
        return true;
    }
    // Tab must count as handled: JUCE would otherwise move the focus on, and focusLost would end
    // the learn.
    if (code == juce::KeyPress::tabKey || code == juce::KeyPress::returnKey || (options.spaceClearsKey && code == 0))
        return true; // still listening

    // An unset isReservedKey refuses nothing; calling the empty function would throw.
    if (options.refuseReservedKeys && noteBind.isReservedKey && noteBind.isReservedKey (press.getTextDescription()))
    {
        // Refused: the tile says why and the learn goes on.
        keyTile.getLearnButton().setButtonText (listeningText);
        keyTile.getKeycap().setContent (warningSign, "reserved key", true);
        // refreshKeyTile would replace the warning with the "press a key" prompt, so the hook it
        // normally calls is called here instead.
        if (onKeyTileChanged)
            onKeyTileChanged();
        return true;
    }
    // The learn is over before the hook runs, so a page that asks isKeyListening from inside it
    // gets false.
    keyListening = false;
    if (onKeyLearnt)
        onKeyLearnt (press);
    refreshKeyTile();
    return true;
}

void TriggerLearn::focusLost()
{
    if (keyListening)
        stopKeyListening();
}

//==============================================================================
void TriggerLearn::toggleMidiLearn()
{
    if (midiListening)
    {
        cancelMidiListening();
        refreshMidiTile();
        return;
    }
    if (! noteBind.beginNoteLearn)
        return;
    if (keyListening)
        stopKeyListening();
    // Set before beginNoteLearn: if a note were reported from within that call, setting the flag
    // afterwards would leave it stuck at true.
    midiListening = true;
    refreshMidiTile();
    // The callback may be held by the controller after this object is gone; the weak reference
    // then yields null and the note is dropped.
    noteBind.beginNoteLearn ([safe = juce::WeakReference<TriggerLearn> (this)] (int note, int channel)
    {
        if (auto* learn = safe.get())
            learn->takeLearntNote (note, channel);
    });
}

void TriggerLearn::cancelMidiListening()
{
    midiListening = false;
    if (noteBind.cancelNoteLearn)
        noteBind.cancelNoteLearn();
}

void TriggerLearn::takeLearntNote (int note, int channel)
{
    midiListening = false;
    if (onNoteLearnt)
        onNoteLearnt (note, channel);
    refreshMidiTile();
}

void TriggerLearn::clearMidiNote()
{
    // When the learn is kept, the refresh below still shows the "press a pad" prompt, although the
    // note is now cleared.
    if (midiListening && ! options.clearKeepsMidiLearn)
        cancelMidiListening();
    if (onNoteCleared)
        onNoteCleared();
    refreshMidiTile();
}

//==============================================================================
void TriggerLearn::refreshKeyTile()
{
    keyTile.getLearnButton().setButtonText (keyListening ? listeningText : learnText);
    auto& keycap = keyTile.getKeycap();
    if (keyListening)
        keycap.setContent (ellipsis, "press a key", true);
    else
    {
        // Without an idleKeycap hook the key counts as not set.
        const auto shown = idleKeycap ? idleKeycap() : Keycap { dash, "not set", true };
        keycap.setContent (shown.mainText, shown.subText, shown.dimmed);
    }
    if (onKeyTileChanged)
        onKeyTileChanged();
}

void TriggerLearn::refreshMidiTile()
{
    // The button stays enabled while a learn runs, so that a click can still end it.
    auto& learn = midiTile.getLearnButton();
    learn.setButtonText (midiListening ? listeningText : learnText);
    // Without the router's learn the button cannot do anything: say so.
    learn.setEnabled (midiListening || noteBind.beginNoteLearn != nullptr);
    learn.setTooltip (learn.isEnabled() ? juce::String() : juce::String ("MIDI learn is not available."));

    const int note = currentNote ? currentNote() : -1;
    const int channel = currentChannel ? currentChannel() : 0;
    auto& keycap = midiTile.getKeycap();
    // A running learn hides the stored note. Otherwise channel 10 reads "ch 10" and channel 0
    // reads "any ch".
    if (midiListening)
        keycap.setContent (ellipsis, "press a pad", true);
    else if (note < 0)
        keycap.setContent (dash, "not set", true);
    else
        keycap.setContent (midiNoteName (note), channel != 0 ? "ch " + juce::String (channel) : juce::String ("any ch"),
                           false);
    if (onMidiTileChanged)
        onMidiTileChanged();
}

juce::String TriggerLearn::midiConflictText() const
{
    const int note = currentNote ? currentNote() : -1;
    if (midiListening || note < 0 || ! noteBind.describeNoteConflict)
        return {};
    const auto owner = noteBind.describeNoteConflict (note, currentChannel ? currentChannel() : 0,
                                                      options.excludedCartId);
    // An owner named "Pad 3" gives "Also used by Pad 3 (same note + channel).", with the prefix in
    // front.
    return owner.isEmpty() ? juce::String()
                           : options.midiConflictPrefix + "Also used by " + owner + " (same note + channel).";
}

} // namespace tarvelo
