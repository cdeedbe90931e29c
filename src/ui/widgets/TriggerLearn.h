#pragma once

#include "ui/widgets/NoteBindAccess.h"
#include "ui/widgets/TriggerTile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The learning behind a page's two trigger tiles, shared by every page that
// binds a key and a MIDI note (the Set and Bank settings dialogs' trigger
// pages, the cue pad editor's Triggers page). It owns the key tile and the
// MIDI tile and runs their Learn and Clear: a key learn takes the next key
// pressed on the page (Esc ends it, Delete and Backspace clear, Tab and
// Return are ignored), a MIDI learn goes through the controller's
// NoteBindAccess; one learn at a time, and a MIDI learn still running when
// this goes is cancelled. The page keeps the values, lays out the tiles and
// hands its keyPressed and focusLost here; the hooks below tell it what to
// store and when to redraw its own lines. Owned by the page; message thread
// only.
class TriggerLearn final
{
public:
    // What a keycap shows.
    struct Keycap
    {
        juce::String mainText, subText;
        bool dimmed = true;
    };

    struct Options
    {
        // Keys the application keeps (NoteBindAccess::isReservedKey) are
        // refused: the tile says so and the learn goes on.
        bool refuseReservedKeys = false;
        // Space clears the key like Delete, and key code 0 is ignored.
        bool spaceClearsKey = false;
        // Put before the MIDI conflict line.
        juce::String midiConflictPrefix;
        // The pad left out of the MIDI conflict check (-1 none).
        int excludedCartId = -1;
        // The MIDI tile's Clear empties the note but a running learn goes on
        // (the next note still lands); else Clear ends the learn too.
        bool clearKeepsMidiLearn = false;
    };

    // `focusOwner` is the page whose keyPressed calls keyPressed() here.
    // `noteBind` is read at each use and must outlive this.
    TriggerLearn (juce::Component& focusOwner, const NoteBindAccess& noteBind, Options options, int tileSize);
    ~TriggerLearn();

    // The key: how the keycap looks when no learn runs, the key learnt (a
    // key the page stores), the Clear, and the redraw of the page's lines.
    std::function<Keycap()> idleKeycap;
    std::function<void (const juce::KeyPress&)> onKeyLearnt;
    std::function<void()> onKeyCleared;
    std::function<void()> onKeyTileChanged;

    // The MIDI note and channel (0 any) the page holds (note -1 none), the
    // note learnt, the Clear, and the redraw of the page's lines.
    std::function<int()> currentNote, currentChannel;
    std::function<void (int note, int channel)> onNoteLearnt;
    std::function<void()> onNoteCleared;
    std::function<void()> onMidiTileChanged;

    void toggleKeyLearn();
    void toggleMidiLearn();
    void clearKey();
    void clearMidiNote();
    // Redraws a tile from the page's values and calls its changed hook.
    void refreshKeyTile();
    void refreshMidiTile();

    // The page's keyPressed: true when a key learn took the key.
    bool keyPressed (const juce::KeyPress& press);
    // The page's focusLost: a key learn ends.
    void focusLost();

    // Who else has the page's note and channel, as the conflict line says it;
    // empty while learning or when nobody does.
    juce::String midiConflictText() const;

    bool isKeyListening() const noexcept { return keyListening; }
    bool isMidiListening() const noexcept { return midiListening; }
    TriggerTile& getKeyTile() noexcept { return keyTile; }
    TriggerTile& getMidiTile() noexcept { return midiTile; }

private:
    void stopKeyListening();
    void cancelMidiListening();
    void takeLearntNote (int note, int channel);

    juce::Component& focusOwner;
    const NoteBindAccess& noteBind;
    const Options options;
    bool keyListening = false;
    bool midiListening = false;
    TriggerTile keyTile, midiTile;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TriggerLearn)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerLearn)
};

} // namespace tarvelo
