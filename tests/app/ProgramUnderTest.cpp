/*
 * Runs the built program as a child process on a private Xvfb display and lets a test act as its
 * user. The free functions work out where a pad or toolbar part lies on the screen by laying out
 * the same components inside the test process; the class then sends clicks and keys there through
 * xdotool. A test calls prepare() or prepareOnJack() first, sets up the profile and deck mode,
 * then starts the program. From then on progress is read from outside, by polling the log, the
 * window list, the Set's database or the recorded sound.
 */
#include "ProgramUnderTest.h"

#include "AppTestSupport.h"
#include "app/support/MainLayout.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/CartwallView.h"
#include "ui/chrome/ToolbarComponent.h"

#include "support/XScreen.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace tarvelo::test
{

// The condition runs on the calling thread and is never interrupted, so a slow one can carry the
// wait past timeoutMs.
bool pollProgramUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    }
    // One last look after the deadline: it catches a condition that came true during the final
    // sleep, and is the only look when timeoutMs is 0.
    return condition();
}

juce::String jackDeviceState()
{
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "JACK");
    state.setAttribute ("audioOutputDeviceName", "system");
    state.setAttribute ("audioInputDeviceName", "");
    return state.toString();
}

juce::Rectangle<int> padOnScreen (juce::Rectangle<int> mainWindow, int panel, int slot, int panelCount)
{
    // Made only to read its grid size; the Bank itself goes no further.
    const auto bank = makeDefaultBank (panel, panel + 1);
    return padOnScreen (mainWindow, panel, slot, panelCount, bank.gridRows, bank.gridCols);
}

juce::Rectangle<int> padOnScreen (juce::Rectangle<int> mainWindow, int panel, int slot, int panelCount, int rows, int cols)
{
    // JUCE must be initialised before any component exists. Declared first, it is also destroyed
    // last, after the view.
    const juce::ScopedJuceInitialiser_GUI gui;
    SetModel model;
    model.resetToNewSet();
    CartwallView wall (model);
    wall.setPanelCount (panelCount);
    // Panel p shows Bank p, and the other panels take their grid from model.banks, so panelCount
    // must not exceed the number of Banks in a new Set.
    for (int p = 0; p < panelCount; ++p)
    {
        wall.getPanel (p).setBankIndex (p);
        if (p == panel)
            wall.getPanel (p).setGridSize (rows, cols);
        else
            wall.getPanel (p).setGridSize (model.banks[(size_t) p].gridRows, model.banks[(size_t) p].gridCols);
    }
    MainLayoutInput input;
    input.deckSidebarShown = true; // the deck sits in the right sidebar
    // The layout works in window coordinates, so the window's place on the screen is left out here
    // and added back at the end.
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = 4;
    const auto area = layoutMainWindow (input).cartwall;
    // Sized last, so that the layout this triggers already has the panel count and every grid.
    wall.setBounds (area);
    const auto* pad = wall.getPanel (panel).getPad (slot);
    // Pad to wall, then wall to window, then window to screen. With the window at (100, 50), the
    // cartwall area at (0, 60) in it and the pad at (10, 20) in the wall, the pad starts at (110,
    // 130).
    return wall.getLocalArea (pad, pad->getLocalBounds()) + mainWindow.getPosition() + area.getPosition();
}

juce::Rectangle<int> toolbarPartOnScreen (juce::Rectangle<int> mainWindow,
                                          const std::function<juce::Component& (ToolbarComponent&)>& part)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    MainLayoutInput input;
    input.deckSidebarShown = true; // the deck sits in the right sidebar
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = 4;
    const auto area = layoutMainWindow (input).toolbar;
    ToolbarComponent toolbar;
    toolbar.setBounds (area);
    // getBounds() is relative to the part's parent, so the sum holds for a direct child of the
    // toolbar. The rectangle is returned by value because the toolbar ends with this call.
    return part (toolbar).getBounds() + mainWindow.getPosition() + area.getPosition();
}

juce::Point<int> padCentre (juce::Rectangle<int> mainWindow, int slot, int panelCount)
{
    return padOnScreen (mainWindow, 0, slot, panelCount).getCentre();
}

bool connectToProgramOutput (JackRecorder& recorder)
{
    return recorder.connectFromProgramOutput (":out_", 0, 30000);
}

juce::String querySqlite (const juce::File& database, const juce::String& sql)
{
    // The program may be writing the file at that moment (an auto-save, the
    // usage rows): the query waits for its turn like any reader, up to 15 s.
    const auto r = runCommand ({ "sqlite3", "-cmd", ".timeout 15000", database.getFullPathName().toStdString(),
                                 sql.toStdString() },
                               false, 30000);
    // Trimmed so that a result compares equal to plain text such as "1". The error prefix keeps a
    // failed query from passing for an empty result; read through getIntValue() it gives 0, so a
    // poll for a count simply goes on.
    return r.exitCode == 0 ? juce::String (r.output).trim() : juce::String ("<error> ") + r.output;
}

//==============================================================================
std::string ProgramUnderTest::missingTools (bool jack, const std::vector<std::string>& programs)
{
    juce::StringArray missing;
    if (! XvfbDisplay::available())
        missing.add ("Xvfb");
    if (jack && ! JackServer::available())
        missing.add ("jackd");
    for (const auto& name : programs)
        if (! haveProgram (name))
            missing.add (name);
    return missing.joinIntoString (", ").toStdString();
}

// The steps run left to right and stop at the first failure: no display is started before the slot
// is held, and the atoms need the running display.
bool ProgramUnderTest::prepare()
{
    // One program at a time on the machine, so that many of them side by
    // side under ctest -j cannot starve each other past their waits.
    return slot.acquire() && display.start() && internWindowManagerAtoms (display.display())
        && builtExecutable ("tarvelo").existsAsFile();
}

bool ProgramUnderTest::prepareOnJack (JackServer& server)
{
    return prepare() && server.start();
}

// Call it before start(): a program already running would lose its files.
bool ProgramUnderTest::freshProfile (const std::vector<std::pair<const char*, juce::String>>& moreSettings)
{
    app::appDataRoot().deleteRecursively();
    if (! app::appDataRoot().createDirectory())
        return false;
    auto settings = moreSettings;
    settings.insert (settings.begin(), { settings_key::audioDeviceState, jackDeviceState() });
    storeSettings (settings);
    // A failure inside storeSettings shows only as a fatal test failure. This asks about the whole
    // current test, so an earlier fatal failure gives false too.
    return ! ::testing::Test::HasFatalFailure();
}

std::optional<juce::Rectangle<int>> ProgramUnderTest::startOnSet (const juce::File& set)
{
    std::vector<std::string> arguments;
    if (set != juce::File())
        arguments.push_back (set.getFullPathName().toStdString());
    if (! start (arguments))
    {
        ADD_FAILURE() << "the program did not start";
        return std::nullopt;
    }
    const auto main = waitForMainWindow();
    if (! main.has_value())
    {
        // The wait for the window also stops when the program ends, so the two cases are told
        // apart here for the message.
        if (child.isRunning())
            ADD_FAILURE() << "no main window\n" << log();
        else
            ADD_FAILURE() << "the program ended (status " << child.wait (0) << ") before its main window showed\n"
                          << log();
        return std::nullopt;
    }
    if (! pollProgramUntil ([&] { return log().contains ("[set-switch] deferred gen="); }))
    {
        ADD_FAILURE() << "the Set was not switched in\n" << log();
        return std::nullopt;
    }
    // These are the bounds read when the window was found, before the wait for the switch.
    return boundsOf (*main);
}

bool ProgramUnderTest::start (const std::vector<std::string>& arguments)
{
    // The shell is there only to redirect standard error. exec replaces it with the program, so
    // the child's pid is the program's own, which the window search and the signals rely on. The
    // program's path arrives as $0 and the log's path through the environment, so neither needs
    // quoting in the script.
    std::vector<std::string> argv { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                                    builtExecutable ("tarvelo").getFullPathName().toStdString() };
    // These become "$@", which keeps each one whole: a path such as "/tmp/Quit Show.tarvelo" stays
    // one argument.
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    // Xvfb renders GL in software: the deck draws on the message thread,
    // unless the test is about its GL surfaces or the program's defaults.
    std::vector<std::string> environment { "DISPLAY=" + display.display(),
                                           "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() };
    // The mode is not reset after a start, so it holds for later starts of this object too.
    switch (deckDrawing)
    {
        case DeckDrawing::messageThread: environment.push_back ("TARVELO_FORCE_NO_GL=1"); break;
        case DeckDrawing::softwareGl:
            environment.push_back ("LP_NUM_THREADS=1");
            environment.push_back ("TARVELO_DECK_GL_SOFTWARE=1");
            break;
        case DeckDrawing::defaults: environment.push_back ("LP_NUM_THREADS=1"); break;
    }
    const char* homeVariable = std::getenv ("HOME");
    // Kept so that log() still reads the right folder if the test changes HOME afterwards.
    home = homeVariable != nullptr ? juce::File (homeVariable) : isolatedHome();
    return child.start (argv, environment);
}

juce::String ProgramUnderTest::log() const
{
    const auto programHome = home == juce::File() ? isolatedHome() : home;
    const auto debugLog = programHome.getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
    // A file that does not exist yet reads as empty, so this can be called at any time. All of
    // standard error comes before the debug log, so the order of the text is not the order of
    // events.
    return stderrFile.loadFileAsString() + debugLog.loadFileAsString();
}

std::optional<TopLevelWindow> ProgramUnderTest::findWindow (const std::function<bool (const TopLevelWindow&)>& matches)
{
    for (const auto& w : listTopLevelWindows (display.display(), child.pid()))
        if (w.viewable && matches (w))
            return w;
    return std::nullopt;
}

std::optional<TopLevelWindow> ProgramUnderTest::waitForWindow (const std::function<bool (const TopLevelWindow&)>& matches,
                                                               int timeoutMs)
{
    // A program that has ended shows no window any more: no use waiting on.
    std::optional<TopLevelWindow> found;
    // Each look overwrites found, so it holds what the last one saw. The window is looked for
    // before the process is checked.
    pollProgramUntil ([&] { return (found = findWindow (matches)).has_value() || ! child.isRunning(); }, timeoutMs);
    return found;
}

std::optional<TopLevelWindow> ProgramUnderTest::findCueEditor()
{
    return findWindow ([] (const TopLevelWindow& w) { return juce::String (w.name).startsWith ("Cue Settings"); });
}

// Nothing is returned both when xdotool fails and when no editor shows in time.
std::optional<TopLevelWindow> ProgramUnderTest::openCueEditor (juce::Point<int> pad, const std::string& modifier)
{
    if (! click (pad, modifier))
        return std::nullopt;
    std::optional<TopLevelWindow> editor;
    pollProgramUntil ([&] { return (editor = findCueEditor()).has_value(); });
    return editor;
}

std::optional<TopLevelWindow> ProgramUnderTest::waitForMainWindow (int timeoutMs)
{
    return waitForWindow ([] (const TopLevelWindow& w)
    {
        // The title alone would match the splash screen. The size must match exactly, so a main
        // window of any other size is waited on, not returned.
        return w.name == "Tarvelo" && w.width == mainWidth && w.height == mainHeight;
    }, timeoutMs);
}

bool ProgramUnderTest::xdotool (std::vector<std::string> args) const
{
    args.insert (args.begin(), "xdotool");
    return runCommand (args, true, 20000).exitCode == 0;
}

bool ProgramUnderTest::moveThen (juce::Point<int> at, const std::vector<std::string>& then) const
{
    return runCommand (xdotoolAt (at.x, at.y, then), true, 20000).exitCode == 0;
}

bool ProgramUnderTest::click (juce::Point<int> at, const std::string& modifier) const
{
    // All of it goes into one xdotool call that runs in order: with "alt", move, keydown alt,
    // click 1, keyup alt. Without the keyup the key would stay down for later input.
    auto args = pointerMoveArgs (at.x, at.y);
    if (! modifier.empty())
        args.insert (args.end(), { "keydown", modifier });
    args.insert (args.end(), { "click", "1" });
    if (! modifier.empty())
        args.insert (args.end(), { "keyup", modifier });
    return xdotool (args);
}

bool ProgramUnderTest::doubleClick (juce::Point<int> at) const
{
    auto args = pointerMoveArgs (at.x, at.y);
    // One command makes both clicks, so the gap between them does not depend on how fast a second
    // xdotool starts.
    args.insert (args.end(), { "click", "--repeat", "2", "--delay", "60", "1" });
    return xdotool (args);
}

bool ProgramUnderTest::typeIntoChooser (const TopLevelWindow& chooser, const juce::File& file) const
{
    // Counted up from the window's foot: border, button strip, gap, then 11 px into the box. A
    // chooser at y 100 and 500 high gives 100 + 500 - 1 - 46 - 5 - 11 = 537.
    const juce::Point<int> nameBox (chooser.x + chooser.width / 2, chooser.y + chooser.height - 1 - 46 - 5 - 11);
    // Selecting everything makes the typed path replace the old text. A failed step stops the
    // chain, so Return is not pressed on a path that was not typed.
    return click (nameBox) && xdotool ({ "key", "ctrl+a" })
        && xdotool ({ "type", "--delay", "20", file.getFullPathName().toStdString() })
        && xdotool ({ "key", "--delay", "200", "Return", "Return" });
}

bool ProgramUnderTest::clickUntilHeard (juce::Point<int> pad, const JackRecorder& recorder, long frames, int timeoutMs) const
{
    // Each try lasts up to about 3 s and the poll makes a last one after its deadline, so the call
    // can outlast timeoutMs by several seconds. A failed click is not reported, just tried again.
    return pollProgramUntil ([&]
    {
        click (pad);
        const auto deadline = juce::Time::getMillisecondCounter() + 3000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            const auto heard = recorder.channel (0);
            // Counts samples of either sign at 0.01 or above, so -0.02 counts and 0.005 does not.
            // They need not follow one another: at 48000 Hz, 4800 frames are 0.1 s of sound in
            // total.
            if (std::count_if (heard.begin(), heard.end(), [] (float v) { return std::abs (v) >= 0.01f; }) >= frames)
                return true;
            juce::Thread::sleep (40);
        }
        return false;
    }, timeoutMs);
}

juce::File ProgramUnderTest::screenshot (const juce::String& name) const
{
    const auto png = artifactDir ("app").getChildFile (name);
    // Removed first, so a failed capture cannot leave an earlier run's picture in its place. The
    // failure is not fatal, and the path is returned either way.
    png.deleteFile();
    EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
    return png;
}

std::string ProgramUnderTest::threadStacks()
{
    if (! child.isRunning())
        return "(the program is not running: no thread stacks)\n";
    return threadStacksOf (child.pid());
}

} // namespace tarvelo::test
