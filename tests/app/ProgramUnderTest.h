#pragma once

#include "XWindowProbe.h"

#include "support/ChildProcess.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo
{
class ToolbarComponent;
}

namespace tarvelo::test
{
class JackRecorder;
class JackServer;

// The ceiling of a wait for the real program: long enough that only a real
// hang reaches it while other tests load the machine.
inline constexpr int programWaitMs = 120000;

// Polls the condition every 40 ms (a pace that suits reading the program's
// log or its files each time) until it holds; false when it still does not
// after `timeoutMs`.
bool pollProgramUntil (const std::function<bool()>& condition, int timeoutMs = programWaitMs);

// The audio device state that opens the JACK server's "system" ports, as
// the program stores it under its device-state key.
juce::String jackDeviceState();

// Where the program draws pad `slot` of the first Bank on the screen, with
// its main window at `mainWindow` showing `panelCount` panels (Banks 1, 2,
// ... side by side), laid out here as the program lays it out.
juce::Point<int> padCentre (juce::Rectangle<int> mainWindow, int slot, int panelCount);
// Where pad `slot` of panel `panel` shows, laid out the same way, for Sets
// whose Banks keep the default grid.
juce::Rectangle<int> padOnScreen (juce::Rectangle<int> mainWindow, int panel, int slot, int panelCount);
// The same for a panel whose Bank has a grid of `rows` x `cols` (an imported
// Bank's), the other panels keeping the default grid.
juce::Rectangle<int> padOnScreen (juce::Rectangle<int> mainWindow, int panel, int slot, int panelCount, int rows, int cols);

// Where the toolbar's `part` (its Stop button, its master knob, ...) of the
// main window at `mainWindow` is on the screen, laid out here as the
// program lays it out.
juce::Rectangle<int> toolbarPartOnScreen (juce::Rectangle<int> mainWindow,
                                          const std::function<juce::Component& (ToolbarComponent&)>& part);

// Connects the recorder's first input to the program's first output port
// (the first, by name, that is not the server's own), once the program has
// registered its ports; false when none came within 30 s.
bool connectToProgramOutput (JackRecorder& recorder);

// One query of an SQLite file through the sqlite3 tool, waiting out a
// writer's lock as a reader does: its trimmed output, or "<error> " and
// what the tool said.
juce::String querySqlite (const juce::File& database, const juce::String& sql);

// The real program for a real-process test: its turn on the machine, an
// Xvfb display of its own, the program started there with its standard error
// appended to a file, what it logged, its windows, xdotool on its display
// and screenshots of it. The program is ended (SIGKILL) with this object
// unless the test ended it; its display goes after it. Owned by one test.
class ProgramUnderTest final
{
public:
    // The program's main window: "Tarvelo", 1280 x 800 (the splash screen is
    // called "Tarvelo" too).
    static constexpr int mainWidth = 1280, mainHeight = 800;

    // What this machine lacks of Xvfb, jackd (when `jack`) and `programs`,
    // as "Xvfb, xdotool"; empty when the test can run here.
    static std::string missingTools (bool jack, const std::vector<std::string>& programs);

    // Waits for the machine slot, starts the display and makes the
    // window-manager atoms; false when any of it fails.
    bool prepare();
    // prepare(), then `server` started: the program's turn first, the order
    // every whole-program test takes them in.
    bool prepareOnJack (JackServer& server);

    // A fresh profile for the next start: the app-data folder emptied and
    // made again, the device state that opens the JACK server's ports
    // stored, then `moreSettings`. False when any of it failed.
    static bool freshProfile (const std::vector<std::pair<const char*, juce::String>>& moreSettings = {});

    // Starts the built program with these arguments on the display.
    bool start (const std::vector<std::string>& arguments = {});
    // The next start draws the deck on OpenGL (software, one llvmpipe
    // thread, kept although the program paints on the message thread for a
    // software renderer by default) instead of on the message thread.
    void allowDeckGl() noexcept { deckDrawing = DeckDrawing::softwareGl; }
    // The next start leaves the deck's drawing to the program's defaults
    // (one llvmpipe thread when it tries GL).
    void deckAtDefaults() noexcept { deckDrawing = DeckDrawing::defaults; }
    // Starts the program on `set` (with no argument, on the Set it picks
    // itself, when `set` is no file), then waits for its main window and for
    // the Set's deferred switch: the main window's bounds, or nothing (a
    // test failure says which did not come, with the log).
    std::optional<juce::Rectangle<int>> startOnSet (const juce::File& set);
    ChildProcess& process() noexcept { return child; }
    const std::string& displayName() const { return display.display(); }

    // What the program logged: its standard error and, once there is one,
    // its debug log (under the HOME it was started with).
    juce::String log() const;

    // The program's first viewable top-level window that `matches`.
    std::optional<TopLevelWindow> findWindow (const std::function<bool (const TopLevelWindow&)>& matches);
    std::optional<TopLevelWindow> waitForWindow (const std::function<bool (const TopLevelWindow&)>& matches,
                                                 int timeoutMs = programWaitMs);
    std::optional<TopLevelWindow> waitForMainWindow (int timeoutMs = programWaitMs);
    // The cue pad editor ("Cue Settings ..."), when it is open.
    std::optional<TopLevelWindow> findCueEditor();
    // A click on the pad at `pad` with `modifier` held ("alt", "shift": the
    // editor's shortcuts), then the editor window once it shows.
    std::optional<TopLevelWindow> openCueEditor (juce::Point<int> pad, const std::string& modifier);
    static juce::Rectangle<int> boundsOf (const TopLevelWindow& window)
    {
        return { window.x, window.y, window.width, window.height };
    }

    // xdotool with these arguments on the program's display.
    bool xdotool (std::vector<std::string> args) const;
    // The pointer moved to `at`, then xdotool's `then` ("mousedown", "1").
    bool moveThen (juce::Point<int> at, const std::vector<std::string>& then) const;
    // A left click at `at`, with `modifier` ("alt", "ctrl+alt") held when given.
    bool click (juce::Point<int> at, const std::string& modifier = {}) const;
    // A left double click at `at` (two clicks 60 ms apart).
    bool doubleClick (juce::Point<int> at) const;
    // Types `file`'s path into the program's file chooser `chooser` (the
    // framework's, laid out by the framework): its file name box, 5 px above
    // the foot of the browser, which ends above a 46 px button strip (1 px
    // window border), clicked and emptied, the path typed, then Return
    // twice: the first goes to the folder or picks the file, the second
    // takes it.
    bool typeIntoChooser (const TopLevelWindow& chooser, const juce::File& file) const;
    // Clicks the pad at `pad` until `recorder` (recording the program's
    // output) has heard `frames` frames louder than 0.01 on its first
    // channel; a click is sent again when 3 s after it nothing came (a pad
    // not ready yet). False when they never came within `timeoutMs`.
    bool clickUntilHeard (juce::Point<int> pad, const JackRecorder& recorder, long frames, int timeoutMs = programWaitMs) const;
    // The screen as a PNG among the app tests' artifacts.
    juce::File screenshot (const juce::String& name) const;
    // Where every thread of the running program is (gdb's backtraces), for a
    // failure that needs to show what the program was doing; says so when
    // gdb is not on this machine or the program is gone.
    std::string threadStacks();

private:
    MachineSlot slot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    ChildProcess child;
    juce::File home; // the program's HOME, from its start on
    enum class DeckDrawing
    {
        messageThread,
        softwareGl,
        defaults
    };
    DeckDrawing deckDrawing = DeckDrawing::messageThread;
};

} // namespace tarvelo::test
