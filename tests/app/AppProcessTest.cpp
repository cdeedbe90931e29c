// The real program under Xvfb: start-up, the single-instance rule, and a clean
// shutdown on every kind of quit. Each test has its own display and its own
// home folder (shared by the instances it starts, as one user's would be).
#include "AppTestSupport.h"
#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "app/support/InstanceStatus.h"
#include "app/support/MainLayout.h"
#include "model/SetModel.h"
#include "ui/cartwall/BankTabsLayout.h"
#include "platform/ProcessInfo.h"
#include "platform/ProgramVersion.h"
#include "platform/SingleInstanceChannel.h"
#include "runtime/RuntimeSessionStore.h"
#include "runtime/LockOwnerName.h"
#include "runtime/SetLockService.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "library/LibraryFixtures.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetFileFixtures.h"
#include "runtime/RuntimeTestSupport.h"
#include "ui/cartwall/CartwallView.h"

#include "support/AudioFixtures.h"
#include "support/ChildProcess.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"
#include "support/XvfbDisplay.h"
#include "ui/theme/Theme.h"

#include "ConfirmDialogDriver.h"
#include "RecordingMessageBoxes.h"
#include "SetScreenTargets.h"
#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarvelo;
using tarvelo::test::generousMs;
using namespace tarvelo::test;

namespace
{

bool waitForProgram (const std::function<bool()>& condition, int timeoutMs = generousMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    }
    return condition();
}

class AppProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available())
            GTEST_SKIP() << "needs Xvfb";
        // These tests drive a whole program and wait for its windows: one at
        // a time on the machine, so many of them side by side under ctest -j
        // cannot starve each other past their waits.
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
    }

    // Starts the program with these arguments; its standard error goes to a
    // file the test reads.
    bool start (ChildProcess& process, const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                                        builtExecutable ("tarvelo").getFullPathName().toStdString() };
        argv.insert (argv.end(), arguments.begin(), arguments.end());
        // These cases watch the splash and what happens while it shows: it
        // keeps its full time here.
        return process.start (argv, { "DISPLAY=" + display.display(),
                                      "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString(),
                                      "TARVELO_SPLASH_MS=3000" });
    }

    std::vector<TopLevelWindow> windowsOf (int pid) { return listTopLevelWindows (display.display(), pid); }

    std::optional<TopLevelWindow> windowOfSize (int pid, int width, int height)
    {
        for (const auto& w : windowsOf (pid))
            if (w.name == "Tarvelo" && w.width == width && w.height == height)
                return w;
        return std::nullopt;
    }

    std::optional<TopLevelWindow> waitForMainWindow (ChildProcess& process)
    {
        std::optional<TopLevelWindow> found;
        waitForProgram ([&] { return process.isRunning() && (found = windowOfSize (process.pid(), 1280, 800)).has_value(); });
        return found;
    }

    void screenshot (const juce::String& name)
    {
        const auto png = artifactDir ("app").getChildFile (name);
        png.deleteFile();
        EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
    }

    // What the program logged: its standard error and, once there is one, its
    // debug log.
    juce::String programLog() const
    {
        const auto debugLog = isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
        return stderrFile.loadFileAsString() + debugLog.loadFileAsString();
    }

    juce::File socketFile() const { return app::appDataRoot().getChildFile (platform::SingleInstanceChannel::socketFileName); }

    // Every instance's message-thread diagnostics log, one after the other.
    juce::String diagnosticsLog() const
    {
        juce::String text;
        for (const auto& f : app::appDataRoot().getChildFile ("logs").findChildFiles (juce::File::findFiles, false,
                                                                                      "mt-diagnostics-*.log"))
            text << f.loadFileAsString();
        return text;
    }

    // Closes the main window as a window manager would and answers the
    // program's "Close Tarvelo?" with its button `answer` (0 closes).
    bool closeThroughQuestion (ChildProcess& process, const TopLevelWindow& main, int answer = 0,
                               const juce::String& pictureName = {})
    {
        if (! sendDeleteWindow (display.display(), main.id))
            return false;
        const auto question = waitForWindowTitled (display.display(), process.pid(), "Close Tarvelo?");
        if (! question.has_value())
            return false;
        if (pictureName.isNotEmpty())
            screenshot (pictureName);
        if (gui == nullptr)
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        return answerQuestion (display.display(), process.pid(), *question, closeTarveloQuestion(), answer);
    }

    int sessionFileCount() const
    {
        return app::appDataRoot().getChildFile ("instances").getNumberOfChildFiles (juce::File::findFiles,
                                                                                    "*.session.json");
    }

    // A second instance inside this test process, its message boxes
    // recorded in `boxes`, once the Set of its start-up is open.
    std::unique_ptr<MainComponent> startInProcessInstance (std::shared_ptr<RecordingMessageBoxes::Log> boxes)
    {
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        auto b = std::make_unique<MainComponent> (juce::File());
        b->setMessageBoxes (std::make_unique<RecordingMessageBoxes> (boxes));
        if (! runMessageLoopUntil ([&] { return b->getSetSession().switching.isSetFileOpen() && ! b->getSetSession().switching.isSetSwitchInProgress(); }, generousMs))
            return nullptr;
        return b;
    }

    // An inline rename of the first Bank, which the program must refuse with
    // "Action Disabled" (the gesture is repeated with more time when the
    // program missed it).
    bool firstBankRenameIsRefused (const TopLevelWindow& main);

    // The lock conflict card `app` shows, once it shows one; `whileWaiting`
    // runs on every look.
    std::optional<TopLevelWindow> waitForConflictCard (ChildProcess& app, const std::function<void()>& whileWaiting = {});

    // A Set of one pad on a 4 s tone at half scale.
    juce::File writeOneTonePadSet();

    // A click on the first pad sounds on both channels of the program's
    // first output pair (a JACK recording).
    void expectFirstPadSounds (const TopLevelWindow& main, const char* recorderName);

    MachineSlot programSlot { "app-process", appProcessSlots() };   // released after the display ends
    XvfbDisplay display;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui; // made once the display runs
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
};
} // namespace

TEST_F (AppProcessTest, ShowsTheSplashThenTheMainWindowAndQuitsOnClose)
{
    ChildProcess app;
    ASSERT_TRUE (start (app));

    std::optional<TopLevelWindow> splash;
    ASSERT_TRUE (waitForProgram ([&] { return (splash = windowOfSize (app.pid(), 480, 320)).has_value(); }));
    EXPECT_EQ (splash->x, (1920 - 480) / 2);
    EXPECT_EQ (splash->y, (1080 - 320) / 2);
    screenshot ("startup-splash.png");

    const auto main = waitForMainWindow (app);
    ASSERT_TRUE (main.has_value());
    EXPECT_EQ (main->x, 320);
    EXPECT_EQ (main->y, 140);
    EXPECT_TRUE (waitForProgram ([&] { return ! windowOfSize (app.pid(), 480, 320).has_value(); }, 10000))
        << "the splash stays up beside the main window";
    screenshot ("startup-main-window.png");

    EXPECT_TRUE (waitForProgram ([&] { return diagnosticsLog().contains ("[app.startup_complete]"); })) << diagnosticsLog();
    EXPECT_TRUE (diagnosticsLog().contains ("[app.start] instance="));
    EXPECT_TRUE (diagnosticsLog().contains (juce::String ("version=") + platform::programVersion() + " build="
                                            + juce::String (platform::programBuildNumber())
                                            + " instance_number=1 multi_instance=0"))
        << diagnosticsLog();
    EXPECT_EQ (sessionFileCount(), 1);

    // No inference runtime ships: none is mapped into the running program
    // nor named among the executable's needed libraries.
    const auto maps = juce::File ("/proc/" + juce::String (app.pid()) + "/maps").loadFileAsString();
    EXPECT_TRUE (maps.isNotEmpty());
    EXPECT_FALSE (maps.containsIgnoreCase ("onnx")) << maps;
    if (haveProgram ("readelf"))
    {
        const auto needed = runCommand ({ "readelf", "-d", builtExecutable ("tarvelo").getFullPathName().toStdString() });
        EXPECT_EQ (needed.exitCode, 0);
        EXPECT_TRUE (juce::String (needed.output).contains ("(NEEDED)"));
        EXPECT_FALSE (juce::String (needed.output).containsIgnoreCase ("onnx")) << needed.output;
    }

    // Closing asks first; "Keep Open" keeps it, "Close Tarvelo" ends it.
    ASSERT_TRUE (closeThroughQuestion (app, *main, 1, "close-question.png")) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return ! waitForWindowTitled (display.display(), app.pid(), "Close Tarvelo?", 0); }));
    EXPECT_TRUE (app.isRunning());
    ASSERT_TRUE (closeThroughQuestion (app, *main)) << programLog();
    EXPECT_EQ (app.wait (generousMs), 0) << programLog();
    EXPECT_FALSE (socketFile().exists());
    EXPECT_TRUE (diagnosticsLog().contains ("[app.shutdown]"));
    EXPECT_TRUE (diagnosticsLog().contains ("phase=begin"));
    EXPECT_EQ (sessionFileCount(), 0);
    if (haveProgram ("sqlite3"))
    {
        EXPECT_EQ (runCommand ({ "sqlite3", app::appDataRoot().getChildFile ("media.db").getFullPathName().toStdString(),
                                 "SELECT count(*) FROM media_artifacts WHERE producer_id = 'tarvelo.analysis.stems';" })
                       .output,
                   "0\n");
    }
}

TEST_F (AppProcessTest, EachQuitSignalRunsTheWholeShutdown)
{
    for (int signalNumber : { SIGTERM, SIGHUP, SIGINT })
    {
        ChildProcess app;
        ASSERT_TRUE (start (app));
        ASSERT_TRUE (waitForMainWindow (app).has_value()) << programLog();
        ASSERT_TRUE (socketFile().exists());
        ASSERT_TRUE (waitForProgram ([&] { return sessionFileCount() == 1; }));

        ASSERT_TRUE (app.signal (signalNumber));
        EXPECT_EQ (app.wait (generousMs), 0) << "signal " << signalNumber << "\n" << programLog();
        EXPECT_FALSE (socketFile().exists()) << "signal " << signalNumber;
        EXPECT_EQ (sessionFileCount(), 0) << "signal " << signalNumber;
        platform::NamedLock primaryLock (platform::SingleInstanceChannel::lockName, app::appDataRoot());
        EXPECT_TRUE (primaryLock.tryEnter()) << "the primary lock outlived its process";
    }

    // A signal during the splash quits as cleanly.
    ChildProcess early;
    ASSERT_TRUE (start (early));
    ASSERT_TRUE (waitForProgram ([&] { return windowOfSize (early.pid(), 480, 320).has_value(); }));
    ASSERT_TRUE (early.signal (SIGTERM));
    EXPECT_EQ (early.wait (generousMs), 0);
}

TEST_F (AppProcessTest, ASecondLaunchHandsItsSetFileToTheRunningInstanceAndEnds)
{
    const auto setFile = scratch.file ("Evening Show.tarvelo");
    ASSERT_TRUE (setFile.create());
    const auto launchLine = "[launch] file=" + setFile.getFullPathName();

    ChildProcess first;
    ASSERT_TRUE (start (first));
    ASSERT_TRUE (waitForProgram ([&] { return windowOfSize (first.pid(), 480, 320).has_value(); }));

    // During the splash the forwarded file is ignored.
    ChildProcess duringSplash;
    ASSERT_TRUE (start (duringSplash, { setFile.getFullPathName().toStdString() }));
    EXPECT_EQ (duringSplash.wait (generousMs), 0) << programLog();
    const bool splashStillUp = windowOfSize (first.pid(), 480, 320).has_value();

    ASSERT_TRUE (waitForMainWindow (first).has_value());
    if (splashStillUp)
    {
        EXPECT_FALSE (programLog().contains (launchLine)) << programLog();
    }

    ChildProcess second;
    ASSERT_TRUE (start (second, { "--some-option", setFile.getFullPathName().toStdString() }));
    EXPECT_EQ (second.wait (generousMs), 0) << programLog();
    EXPECT_TRUE (waitForProgram ([&] { return programLog().contains (launchLine); })) << programLog();
    EXPECT_TRUE (first.isRunning());

    first.signal (SIGTERM);
    EXPECT_EQ (first.wait (generousMs), 0);
}

TEST_F (AppProcessTest, WithMultipleInstancesAllowedASecondLaunchRunsBesideTheFirst)
{
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        ASSERT_TRUE (store.setBool (settings_key::allowMultipleInstances, true));
    }

    ChildProcess first, second;
    ASSERT_TRUE (start (first));
    ASSERT_TRUE (waitForMainWindow (first).has_value());
    ASSERT_TRUE (start (second));
    ASSERT_TRUE (waitForMainWindow (second).has_value()) << programLog();
    EXPECT_TRUE (first.isRunning());
    EXPECT_TRUE (waitForProgram ([&] { return diagnosticsLog().contains ("instance_number=2 multi_instance=1"); }))
        << diagnosticsLog();
    EXPECT_EQ (sessionFileCount(), 2);

    for (auto* app : { &second, &first })
    {
        app->signal (SIGTERM);
        EXPECT_EQ (app->wait (generousMs), 0);
    }
}

TEST_F (AppProcessTest, TwoProgramsStartedAtOnceNeverShareAnInstanceNumber)
{
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        ASSERT_TRUE (store.setBool (settings_key::allowMultipleInstances, true));
    }
    const auto instances = app::appDataRoot().getChildFile ("instances");
    const auto numbersInSessions = [&] {
        std::set<int> numbers;
        for (const auto& f : instances.findChildFiles (juce::File::findFiles, false, "*.session.json"))
            numbers.insert (parseSessionFile (f).instanceNumber);
        return numbers;
    };

    // The race itself is run twenty times over by small helper processes
    // that choose their numbers as the program does
    // (MultiProcessTest.InstancesStartingTogetherNeverShareANumber); here the
    // whole program, started twice at once, reaches that choice at start-up.
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ChildProcess first, second;
        ASSERT_TRUE (start (first));
        ASSERT_TRUE (start (second));
        // Each program's session file appears once it has registered.
        ASSERT_TRUE (waitForProgram ([&] { return sessionFileCount() == 2 && numbersInSessions().count (0) == 0; }))
            << programLog();
        EXPECT_EQ (numbersInSessions(), (std::set<int> { 1, 2 }));
        for (auto* program : { &first, &second })
        {
            program->signal (SIGTERM);
            EXPECT_EQ (program->wait (generousMs), 0) << programLog();
        }
        ASSERT_EQ (sessionFileCount(), 0);
    }
}

TEST_F (AppProcessTest, AfterACrashTheNextLaunchStartsInsteadOfForwarding)
{
    ChildProcess crashed;
    ASSERT_TRUE (start (crashed));
    ASSERT_TRUE (waitForMainWindow (crashed).has_value());
    crashed.kill(); // SIGKILL: the socket file stays behind
    ASSERT_TRUE (socketFile().exists());

    ChildProcess next;
    ASSERT_TRUE (start (next));
    ASSERT_TRUE (waitForMainWindow (next).has_value()) << programLog();
    next.signal (SIGTERM);
    EXPECT_EQ (next.wait (generousMs), 0);
}

TEST_F (AppProcessTest, APendingRestoreOpensTheMainWindowAtOnceAfterWaitingForTheOldProcess)
{
    const auto root = app::appDataRoot();
    const auto staging = root.getChildFile ("staging/backup-import-1");
    ASSERT_TRUE (staging.createDirectory());
    ASSERT_TRUE (root.getChildFile ("backup-restore-pending.json")
                     .replaceWithText ("{\"kind\":\"tarvelo.backup.pending_restore\",\"format_version\":1,\"staging_dir\":"
                                       + juce::JSON::toString (staging.getFullPathName())
                                       + ",\"stage_manifest\":[{\"path\":\"backup/backup.json\",\"size_bytes\":12,"
                                         "\"sha256\":\"" + juce::String::repeatedString ("0", 64) + "\"}]}"));

    // The old process outlives the wait, which is cut short by the option.
    ChildProcess oldProcess;
    ASSERT_TRUE (oldProcess.start ({ "sleep", "120" }));

    ChildProcess restarted;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (start (restarted, { "--tarvelo-wait-old-pid", std::to_string (oldProcess.pid()),
                                     "--tarvelo-wait-timeout-ms", "1500" }));
    bool sawSplash = false;
    ASSERT_TRUE (waitForProgram ([&]
    {
        sawSplash = sawSplash || windowOfSize (restarted.pid(), 480, 320).has_value();
        return windowOfSize (restarted.pid(), 1280, 800).has_value();
    })) << programLog();
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 1500.0);
    EXPECT_FALSE (sawSplash);
    EXPECT_TRUE (oldProcess.isRunning());

    restarted.signal (SIGTERM);
    EXPECT_EQ (restarted.wait (generousMs), 0);
}

// The first Bank's tab of a new Set in the main window (window coordinates).
juce::Rectangle<int> firstBankTabOfNewSet()
{
    return bankTabOfNewSet (0);
}

juce::String firstBankNameOnDisk (const juce::File& set)
{
    const auto result = runCommand ({ "sqlite3", set.getFullPathName().toStdString(), "SELECT name FROM banks WHERE idx = 0;" });
    return result.exitCode == 0 ? juce::String (result.output).trim() : juce::String ("<unreadable>");
}

bool renameFirstBank (const std::string& display, const TopLevelWindow& main, const juce::String& name,
                      double* returnSentAt = nullptr)
{
    return renameBankTab (display, main, 0, name, returnSentAt);
}

TEST_F (AppProcessTest, TheFirstStartOpensANewUntitledSetAndTheNextStartReopensIt)
{
    if (! haveProgram ("xdotool") || ! haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs xdotool and sqlite3";
    const auto setsFolder = app::appDataRoot().getChildFile ("sets");
    const auto setFiles = [&] { return setsFolder.findChildFiles (juce::File::findFiles, false, "*.tarvelo"); };

    ChildProcess first;
    ASSERT_TRUE (start (first));
    auto main = waitForMainWindow (first);
    ASSERT_TRUE (main.has_value()) << programLog();
    // Committed and its deferred steps run: the profile and the registry know it.
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[set-switch] deferred gen="); })) << programLog();
    const auto files = setFiles();
    ASSERT_EQ (files.size(), 1) << programLog();
    const auto set = files.getFirst();
    EXPECT_TRUE (set.getFileName().startsWith ("set_"));
    EXPECT_TRUE (programLog().contains ("[set-switch] gen=1 phase=begin file=" + set.getFullPathName())) << programLog();
    const auto lockFolder = app::appDataRoot().getChildFile ("instances/locks");
    // One lock file per Set held (beside the folder's own inter-process lock).
    const auto setLocks = [&]
    {
        int n = 0;
        for (const auto& f : lockFolder.findChildFiles (juce::File::findFiles, false, "*.lock"))
            n += f.getFileName().startsWith ("Tarvelo-") ? 0 : 1;
        return n;
    };
    EXPECT_EQ (setLocks(), 1);
    screenshot ("set-first-start.png"); // the new Set's four Banks on the cart wall
    EXPECT_EQ (firstBankNameOnDisk (set), "Bank 1");

    // An inline rename of the first Bank reaches the file once the edits
    // have settled for the auto-save's delay.
    double returnAt = 0;
    ASSERT_TRUE (renameFirstBank (display.display(), *main, "Jingles", &returnAt));
    EXPECT_TRUE (waitForProgram ([&] { return firstBankNameOnDisk (set) == "Jingles"; })) << programLog();
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - returnAt, 1400.0) << "written before the debounce";
    // The status comes at the end of the save, after the session record,
    // the media-usage re-index and the Sets registry: after the file changed.
    EXPECT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Auto-saved Untitled"); })) << programLog();

    ASSERT_TRUE (closeThroughQuestion (first, *main)) << programLog();
    ASSERT_EQ (first.wait (generousMs), 0) << programLog();
    EXPECT_EQ (setLocks(), 0);

    ChildProcess second;
    ASSERT_TRUE (start (second));
    main = waitForMainWindow (second);
    ASSERT_TRUE (main.has_value()) << programLog();
    EXPECT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Loaded \"Untitled\""); })) << programLog();
    EXPECT_TRUE (programLog().contains ("[startup] reopening " + set.getFullPathName())) << programLog();
    EXPECT_EQ (setFiles().size(), 1);
    screenshot ("set-second-start.png"); // the renamed first Bank

    ASSERT_TRUE (closeThroughQuestion (second, *main)) << programLog();
    EXPECT_EQ (second.wait (generousMs), 0) << programLog();
}

//==============================================================================
// Closing with unsaved changes. The edit is an inline rename of the first
// Bank; the window is closed right after it, before the auto-save's delay.
namespace
{
// The lock file of `set` rewritten to name another live instance of this
// computer (this test process under another id), as a take-over leaves it.
void takeOverLock (const juce::File& set)
{
    writeLockOfAnotherLiveInstance (set);
}
} // namespace

TEST_F (AppProcessTest, ClosingAfterAnEditSavesItFirstAndAsksOnlyWhetherToClose)
{
    if (! haveProgram ("xdotool") || ! haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs xdotool and sqlite3";
    ChildProcess app;
    ASSERT_TRUE (start (app));
    const auto main = waitForMainWindow (app);
    ASSERT_TRUE (main.has_value()) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[set-switch] deferred gen="); })) << programLog();
    const auto set = app::appDataRoot().getChildFile ("sets").findChildFiles (juce::File::findFiles, false, "*.tarvelo")
                         .getFirst();
    gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

    // The close comes right after the rename: the edit is auto-saved before
    // the question shows or while it does (the editor hands its Return on
    // through a posted message, which the close may overtake).
    ASSERT_TRUE (renameFirstBank (display.display(), *main, "Encore"));
    ASSERT_TRUE (sendDeleteWindow (display.display(), main->id));
    const auto question = waitForWindowTitled (display.display(), app.pid(), "Close Tarvelo?");
    ASSERT_TRUE (question.has_value()) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Auto-saved Untitled"); })) << programLog();
    screenshot ("close-after-edit.png");
    ASSERT_TRUE (answerQuestion (display.display(), app.pid(), *question, closeTarveloQuestion(), 0));
    EXPECT_EQ (app.wait (generousMs), 0) << programLog();
    EXPECT_EQ (firstBankNameOnDisk (set), "Encore");
}

TEST_F (AppProcessTest, ClosingWithChangesThatCannotBeSavedAsksAndDiscardLeavesTheFileAsItWas)
{
    if (! haveProgram ("xdotool") || ! haveProgram ("sqlite3") || ! haveProgram ("sha256sum"))
        GTEST_SKIP() << "needs xdotool, sqlite3 and sha256sum";
    ChildProcess app;
    ASSERT_TRUE (start (app));
    const auto main = waitForMainWindow (app);
    ASSERT_TRUE (main.has_value()) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[set-switch] deferred gen="); })) << programLog();
    const auto set = app::appDataRoot().getChildFile ("sets").findChildFiles (juce::File::findFiles, false, "*.tarvelo")
                         .getFirst();
    const auto bytes = [&] { return juce::String (runCommand ({ "sha256sum", set.getFullPathName().toStdString() }).output); };
    const auto before = bytes();
    gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

    const auto prompt = buildUnsavedChangesPrompt (true, InstanceMode::readOnly, InstanceLockState::takenOver);
    const QuestionDialog unsaved { CustomConfirmDialog::warning, "Unsaved changes", prompt.message,
                                   { { "Save As...", FooterButton::primary },
                                     { "Discard", FooterButton::primaryLike },
                                     { "Cancel", FooterButton::cancel } } };

    // The program is held still from the edit until the lock is taken over,
    // so its auto-save cannot run in between. The close is sent once the
    // program has seen the takeover, by whichever comes first: the auto-save
    // refused at its lock check, or the lock heartbeat. The editor hands its
    // Return on through a posted message, which a close already waiting in
    // the program's X queue could otherwise overtake (and find nothing
    // changed yet).
    ASSERT_TRUE (renameFirstBank (display.display(), *main, "Never saved"));
    ASSERT_TRUE (app.signal (SIGSTOP));
    takeOverLock (set);
    ASSERT_TRUE (app.signal (SIGCONT));
    ASSERT_TRUE (waitForProgram ([&]
                                 {
                                     const auto log = programLog();
                                     return log.contains ("[save] refused: the lock of")
                                            || log.contains ("[status] Set lock taken over by");
                                 }))
        << programLog();
    ASSERT_TRUE (sendDeleteWindow (display.display(), main->id));

    const auto question = waitForWindowTitled (display.display(), app.pid(), "Unsaved changes");
    if (! question.has_value())
        screenshot ("close-unsaved-changes-missing.png");
    ASSERT_TRUE (question.has_value()) << programLog() << describeWindows (display.display(), app.pid());
    screenshot ("close-unsaved-changes.png");
    ASSERT_TRUE (answerQuestion (display.display(), app.pid(), *question, unsaved, 1)); // Discard
    EXPECT_EQ (app.wait (generousMs), 0) << programLog();
    EXPECT_EQ (bytes(), before) << "the Set file was written";
    EXPECT_EQ (firstBankNameOnDisk (set), "Bank 1");
}

//==============================================================================
// Set files from outside: what cannot be opened is left byte for byte as it
// was and says why; Sets held by another program are refused with their
// holder named; a file the program may not write opens read-only.
namespace
{
juce::String sha256OfPath (const std::string& path)
{
    return juce::String (runCommand ({ "sha256sum", path }).output).upToFirstOccurrenceOf (" ", false, false);
}

// A small Set written by the store, under a path given as bytes.
void writeSetAt (const std::string& pathBytes, const juce::String& name)
{
    const auto staging = juce::File::createTempFile ("tarvelo");
    {
        SetModel model;
        model.displayName = name;
        model.renameBank (0, name + " openers");
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (staging, SQLiteSetStore::OpenMode::ReadWrite) && store.save (model) && store.close());
    }
    ASSERT_EQ (::rename (staging.getFullPathName().toRawUTF8(), pathBytes.c_str()), 0);
}

// "NAME=value" entries that give a program `home` as its home, settings and
// data folders (the folder and its Documents are made).
std::vector<std::string> homeEnvironment (const juce::File& home)
{
    home.getChildFile ("Documents").createDirectory();
    const auto in = [&] (const char* sub) { return home.getChildFile (sub).getFullPathName().toStdString(); };
    return { "HOME=" + home.getFullPathName().toStdString(), "XDG_CONFIG_HOME=" + in (".config"),
             "XDG_STATE_HOME=" + in (".local/state"), "XDG_DATA_HOME=" + in (".local/share"),
             "XDG_CACHE_HOME=" + in (".cache") };
}

// The instance whose lock on `set` lies in the shared locks folder.
std::optional<SetLockService::LockInfo> lockHolderOf (const juce::File& set)
{
    for (const auto& f : app::appDataRoot().getChildFile ("instances/locks").findChildFiles (juce::File::findFiles, false,
                                                                                            "*.lock"))
    {
        SetLockService::LockInfo info;
        if (SetLockService::readLockFile (f, info) && info.setPath == set.getFullPathName())
            return info;
    }
    return std::nullopt;
}
} // namespace

TEST_F (AppProcessTest, BadSetFilesOnTheCommandLineStayAsTheyWereAndEachSaysWhy)
{
    if (! haveProgram ("sqlite3") || ! haveProgram ("sha256sum"))
        GTEST_SKIP() << "needs sqlite3 and sha256sum";
    const auto bad = scratch.file ("bad");
    ASSERT_TRUE (bad.createDirectory());
    const auto at = [&] (const char* name) { return bad.getChildFile (name).getFullPathName().toStdString(); };

    ASSERT_EQ (runCommand ({ "sqlite3", at ("foreign.tarvelo"), "CREATE TABLE contacts(name TEXT); INSERT INTO contacts VALUES('x');" })
                   .exitCode, 0);
    ASSERT_TRUE (juce::File (at ("empty.tarvelo")).create());
    writeSetAt (at ("truncated.tarvelo"), "Cut");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (at ("truncated.tarvelo")).loadFileAsData (bytes));
        ASSERT_GT (bytes.getSize(), 8192u);
        ASSERT_TRUE (juce::File (at ("truncated.tarvelo")).replaceWithData (bytes.getData(), bytes.getSize() / 2));
        juce::MemoryBlock noise (16384);
        juce::Random (99).fillBitsRandomly (noise.getData(), noise.getSize());
        ASSERT_TRUE (juce::File (at ("random.tarvelo")).replaceWithData (noise.getData(), noise.getSize()));
    }
    ASSERT_TRUE (juce::File (at ("folder.tarvelo")).createDirectory());
    ASSERT_EQ (::symlink (at ("loop.tarvelo").c_str(), at ("loop.tarvelo").c_str()), 0);
    // A good Set whose name is not UTF-8 (Latin-1 "Show" with an e-acute).
    const auto latin1 = bad.getFullPathName().toStdString() + "/Sh\xe9w.tarvelo";
    writeSetAt (latin1, "Good show");

    struct Case
    {
        std::string path;
        juce::String logged; // what the program says about it
    };
    const juce::String cannotOpen ("[message-box] Tarvelo: Could not open the set file: ");
    const std::vector<Case> cases {
        { at ("foreign.tarvelo"), cannotOpen + "it is not a Tarvelo Set file." },
        { at ("empty.tarvelo"), cannotOpen + "it is not a Tarvelo Set file." },
        { at ("random.tarvelo"), cannotOpen + "it is not a Tarvelo Set file." },
        { at ("truncated.tarvelo"), cannotOpen + "the file is damaged" },
        // Not a file: no launch file at all, so the program starts as
        // without one and says why it could not open the name.
        { at ("folder.tarvelo"), "[status] Could not open " + juce::String (at ("folder.tarvelo")) + ": it is a folder" },
        { at ("loop.tarvelo"),
          "[status] Could not open " + juce::String (at ("loop.tarvelo")) + ": its links lead round in a loop" },
        { latin1, "[status] Loaded Set \"Good show\"" },
    };
    // Each file goes to a program of its own, all of them at once: each
    // program has a home of its own (its own settings, instance lock and
    // log), so each is the only instance there and opens its file from its
    // command line, as a first start does.
    struct Run
    {
        const Case* c = nullptr;
        std::string before;
        juce::File home, stderrText;
        std::unique_ptr<ChildProcess> app;
        juce::String log() const
        {
            return stderrText.loadFileAsString()
                   + home.getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").loadFileAsString();
        }
    };
    const auto launch = [&] (Run& run, const std::vector<std::string>& argv, const std::vector<std::string>& env)
    {
        run.app = std::make_unique<ChildProcess>();
        auto entries = env;
        entries.insert (entries.end(), { "DISPLAY=" + display.display(),
                                         "TARVELO_TEST_STDERR=" + run.stderrText.getFullPathName().toStdString() });
        return run.app->start (argv, entries);
    };
    std::vector<Run> runs (cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        auto& run = runs[i];
        run.c = &cases[i];
        run.before = sha256OfPath (cases[i].path).toStdString();
        run.home = scratch.file ("home-" + juce::String ((int) i));
        run.stderrText = scratch.file ("stderr-" + juce::String ((int) i) + ".txt");
        ASSERT_TRUE (launch (run, { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                                    builtExecutable ("tarvelo").getFullPathName().toStdString(), cases[i].path },
                             homeEnvironment (run.home)));
    }

    // A file this user may not read: its program runs as "nobody" (root,
    // which runs the tests, reads everything), beside the others.
    const bool asNobody = haveProgram ("setpriv") && ::geteuid() == 0;
    const auto unreadable = at ("unreadable.tarvelo");
    Run nobody;
    std::string unreadableBefore;
    if (asNobody)
    {
        writeSetAt (unreadable, "Private");
        ASSERT_EQ (::chmod (unreadable.c_str(), 0600), 0);
        nobody.home = scratch.file ("nobody-home");
        nobody.stderrText = scratch.file ("stderr-nobody.txt");
        ASSERT_TRUE (nobody.home.createDirectory());
        for (const auto& f : { scratch.path(), bad })
            ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0755), 0);
        std::vector<std::string> argv { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"", "setpriv",
                                        "--reuid=65534", "--regid=65534", "--clear-groups", "env" };
        for (const auto& entry : homeEnvironment (nobody.home))
            argv.push_back (entry);
        argv.push_back (builtExecutable ("tarvelo").getFullPathName().toStdString());
        argv.push_back (unreadable);
        ASSERT_EQ (runCommand ({ "chown", "-R", "65534:65534", nobody.home.getFullPathName().toStdString() }).exitCode, 0);
        unreadableBefore = sha256OfPath (unreadable).toStdString();
        ASSERT_TRUE (launch (nobody, argv, {}));
    }

    for (auto& run : runs)
    {
        const auto& c = *run.c;
        SCOPED_TRACE (c.path);
        // Said, and the Set it then opened (a new one for a bad file) committed.
        EXPECT_TRUE (waitForProgram ([&] { return run.log().contains (c.logged)
                                             && run.log().contains ("[set-switch] deferred gen="); }))
            << run.log();
        EXPECT_FALSE (run.log().contains ("not an error"));
        run.app->signal (SIGTERM);
        EXPECT_EQ (run.app->wait (generousMs), 0) << run.log();
        if (! c.logged.startsWith ("[status] Loaded"))
        {
            EXPECT_EQ (sha256OfPath (c.path).toStdString(), run.before) << "the file was changed";
            EXPECT_FALSE (juce::File (c.path + "-wal").exists());
        }
    }
    if (! asNobody)
        return;
    EXPECT_TRUE (waitForProgram ([&] { return nobody.log().contains (cannotOpen + "permission denied")
                                         && nobody.log().contains ("[set-switch] deferred gen="); }))
        << nobody.log();
    nobody.app->signal (SIGTERM);
    EXPECT_EQ (nobody.app->wait (generousMs), 0);
    EXPECT_EQ (sha256OfPath (unreadable).toStdString(), unreadableBefore);
}

// A (the real program) holds X open: its WAL connection and its Set lock in
// the folder both instances share. B (a main component of this process, the
// same user) is refused with A named, and X stays as it was.
TEST_F (AppProcessTest, ASetAnotherInstanceHoldsOpenIsRefusedWithItsHolderNamed)
{
    if (! haveProgram ("sha256sum"))
        GTEST_SKIP() << "needs sha256sum";
    const auto x = scratch.file ("X.tarvelo");
    writeSetAt (x.getFullPathName().toStdString(), "X show");

    ChildProcess a;
    ASSERT_TRUE (start (a, { x.getFullPathName().toStdString() }));
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Loaded Set \"X show\""); })) << programLog();
    ASSERT_TRUE (x.getSiblingFile ("X.tarvelo-wal").exists()) << "A holds no connection on X";
    const auto holder = lockHolderOf (x);
    ASSERT_TRUE (holder.has_value());
    EXPECT_EQ (holder->pid, (std::int64_t) a.pid());
    const auto holderName = lockOwnerDisplayName (*holder);
    const auto before = sha256OfPath (x.getFullPathName().toStdString());

    auto boxes = std::make_shared<RecordingMessageBoxes::Log>();
    // B's start-up tried the profile's last Set, X, too, and was cancelled
    // in the conflict card (an untitled Set); what follows is asked anew.
    boxes->lockConflictAnswer = (int) SetLockConflictDialog::Result::Cancel;
    auto b = startInProcessInstance (boxes);
    ASSERT_NE (b, nullptr);
    const auto pumpUntil = [] (const std::function<bool()>& done) { return runMessageLoopUntil (done, generousMs); };
    const auto own = b->getSetSession().switching.getOpenSetFile();
    ASSERT_NE (own, x);
    boxes->shown.clear();

    // Save As onto X, "Replace" answered: refused by A's lock, A named.
    boxes->answer = 0;
    b->getSetSession().saving.setSaveAsPrompt ([x] (const juce::String&, const juce::File&, std::function<void (const SaveSetAsDialog::Result&)> done)
                        { done ({ x, "Mine", false }); });
    std::optional<bool> saved;
    b->getSetSession().saving.saveSetAsThen ([&] (bool ok) { saved = ok; });
    ASSERT_TRUE (pumpUntil ([&] { return saved.has_value(); }));
    EXPECT_FALSE (*saved);
    EXPECT_TRUE (boxes->messageOf ("Set Lock Failed").contains ("is open in " + holderName)) << boxes->messageOf ("Set Lock Failed");
    EXPECT_EQ (b->getSetSession().switching.getOpenSetFile(), own);

    // Opening X: the conflict card, A named with its process; Escape.
    boxes->lockConflictAnswer = -1;
    b->getSetSession().switching.loadSetFile (x, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return boxes->hasTitle (SetLockConflictDialog::titleText)
                                         && ! b->getSetSession().switching.isSetSwitchInProgress(); }));
    EXPECT_TRUE (boxes->messageOf (SetLockConflictDialog::titleText)
                     .startsWith (holderName + "   PID " + juce::String (a.pid())))
        << boxes->messageOf (SetLockConflictDialog::titleText);
    EXPECT_EQ (b->getSetSession().switching.getOpenSetFile(), own);
    b.reset();

    EXPECT_EQ (sha256OfPath (x.getFullPathName().toStdString()), before) << "B wrote into X";
    a.signal (SIGTERM);
    EXPECT_EQ (a.wait (generousMs), 0);
}

// A program with another home (other settings, other Set locks) holds Y:
// the Set file's own write lock refuses B all the same, and what each saved
// stays.
TEST_F (AppProcessTest, TwoProgramsWithDifferentHomesNeverBothWriteOneSet)
{
    if (! haveProgram ("sha256sum") || ! haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs sha256sum and sqlite3";
    const auto y = scratch.file ("Y.tarvelo");
    writeSetAt (y.getFullPathName().toStdString(), "Y show");
    const auto otherHome = scratch.file ("other-home");
    ASSERT_TRUE (otherHome.createDirectory());
    const auto otherLog = [&]
    { return otherHome.getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").loadFileAsString(); };

    auto environment = homeEnvironment (otherHome);
    environment.push_back ("DISPLAY=" + display.display());
    environment.push_back ("TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString());
    ChildProcess a;
    ASSERT_TRUE (a.start ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                            builtExecutable ("tarvelo").getFullPathName().toStdString(), y.getFullPathName().toStdString() },
                          environment));
    ASSERT_TRUE (waitForProgram ([&] { return otherLog().contains ("[status] Loaded Set \"Y show\""); })) << otherLog();
    ASSERT_FALSE (lockHolderOf (y).has_value()) << "the two homes share their Set locks";
    const auto before = sha256OfPath (y.getFullPathName().toStdString());

    auto boxes = std::make_shared<RecordingMessageBoxes::Log>();
    auto b = startInProcessInstance (boxes);
    ASSERT_NE (b, nullptr);
    const auto pumpUntil = [] (const std::function<bool()>& done) { return runMessageLoopUntil (done, generousMs); };
    const auto own = b->getSetSession().switching.getOpenSetFile();
    b->parts().setModel.renameBank (0, "B's own edit");
    b->getSetSession().saving.markDirty();
    b->getSetSession().saving.flushPendingAutoSave();

    b->getSetSession().switching.loadSetFile (y, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return boxes->hasTitle ("Set Is In Use") && b->getSetSession().switching.getOpenSetFile() == own
                                         && ! b->getSetSession().switching.isSetSwitchInProgress(); }));
    EXPECT_TRUE (boxes->messageOf ("Set Is In Use").contains ("is open for editing in another Tarvelo instance"));
    EXPECT_EQ (b->parts().setModel.banks.front().name, "B's own edit") << "B's saved edit was lost";
    b.reset();

    EXPECT_EQ (sha256OfPath (y.getFullPathName().toStdString()), before) << "B wrote into Y";
    a.signal (SIGTERM);
    EXPECT_EQ (a.wait (generousMs), 0) << otherLog();
    EXPECT_EQ (juce::String (runCommand ({ "sqlite3", y.getFullPathName().toStdString(),
                                           "SELECT name FROM banks WHERE idx = 0;" }).output).trim(),
               "Y show openers");
}

// A Set this user may read but not write (its folder is read-only, as a
// read-only mount shows it to the program) opens read-only from the start:
// an edit is refused at once, and no failed save is ever reported.
TEST_F (AppProcessTest, ASetThatCannotBeWrittenOpensReadOnlyAndTakesNoEdit)
{
    if (! haveProgram ("unshare") || ! haveProgram ("xdotool") || ::geteuid() != 0)
        GTEST_SKIP() << "needs unshare, xdotool and root";
    const auto folder = scratch.file ("readonly");
    ASSERT_TRUE (folder.createDirectory());
    const auto set = folder.getChildFile ("Z.tarvelo");
    writeSetAt (set.getFullPathName().toStdString(), "Z show");
    const auto before = sha256OfPath (set.getFullPathName().toStdString());
    // Mounts the folder read-only for the program alone, then runs it.
    const auto wrapper = scratch.file ("read-only-folder.sh");
    ASSERT_TRUE (wrapper.replaceWithText ("folder=\"$1\"; shift\n"
                                          "mount --bind \"$folder\" \"$folder\" && mount -o remount,bind,ro \"$folder\" \"$folder\" || exit 97\n"
                                          "exec \"$@\"\n",
                                          false, false, "\n"));

    ChildProcess app;
    ASSERT_TRUE (app.start ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"", "unshare", "--mount",
                              "--propagation", "private", "/bin/sh", wrapper.getFullPathName().toStdString(),
                              folder.getFullPathName().toStdString(),
                              builtExecutable ("tarvelo").getFullPathName().toStdString(),
                              set.getFullPathName().toStdString() },
                            { "DISPLAY=" + display.display(),
                              "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() }));
    const auto main = waitForMainWindow (app);
    if (! main.has_value() && app.wait (1000) == 97)
        GTEST_SKIP() << "no read-only mount here";
    ASSERT_TRUE (main.has_value()) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Opened Z show (read-only)"); })) << programLog();
    screenshot ("set-read-only.png");

    EXPECT_TRUE (firstBankRenameIsRefused (*main)) << programLog();
    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (generousMs), 0) << programLog();
    EXPECT_FALSE (programLog().contains ("Auto-save failed")) << programLog();
    EXPECT_FALSE (programLog().contains ("not an error")) << programLog();
    EXPECT_EQ (sha256OfPath (set.getFullPathName().toStdString()), before);
}

//==============================================================================
// The media library at start-up: every start opens "media.db" in the
// application-data folder, upgrading an older file and repairing loudness
// figures no recording can have; a library that cannot open leaves the
// program playing its Sets.
namespace
{
juce::File mediaDbFile() { return app::appDataRoot().getChildFile ("media.db"); }

juce::String mediaDbAnswer (const juce::String& sql)
{
    const auto r = runCommand ({ "sqlite3", mediaDbFile().getFullPathName().toStdString(), sql.toStdString() });
    return r.exitCode == 0 ? juce::String (r.output).trim() : "<error " + juce::String (r.output) + ">";
}

void removeMediaDb()
{
    for (const auto* suffix : { "", "-wal", "-shm" })
        juce::File (mediaDbFile().getFullPathName() + suffix).deleteRecursively();
}

// The centre of the first pad of Bank 1 with one panel shown.
juce::Point<int> firstPadCentre (const TopLevelWindow& main)
{
    MainLayoutInput input;
    input.deckSidebarShown = true; // the deck sits in the right sidebar
    input.bounds = { 0, 0, 1280, 800 };
    input.bankCount = 4;
    const auto panel = layoutCartwallPanels (layoutMainWindow (input).cartwall, 1)[0];
    const int headerAndInset = 32;
    return { main.x + panel.getX() + 2 + (panel.getWidth() - 4) / 12,
             main.y + panel.getY() + headerAndInset + (panel.getHeight() - headerAndInset - 2) / 8 };
}
} // namespace

TEST_F (AppProcessTest, EveryStartOpensTheMediaLibraryUpgradingAndRepairingIt)
{
    if (! haveProgram ("sqlite3") || ! haveProgram ("jq"))
        GTEST_SKIP() << "needs sqlite3 and jq";
    const auto journal = app::appDataRoot().getChildFile ("loudness-faults.jsonl");
    const struct
    {
        const char* name;
        std::function<void()> prepare;
        std::function<bool()> done;
        std::function<void()> check;
    } starts[] = {
        { "a fresh application-data folder", [] {},
          [] { return mediaDbAnswer ("SELECT value FROM meta WHERE key = 'schema_version';") == "15"; },
          []
          {
              EXPECT_EQ (mediaDbAnswer ("SELECT count(*) FROM sqlite_master WHERE type = 'table';"), "17");
              EXPECT_TRUE (app::appDataRoot().getChildFile ("uploads/media").isDirectory());
          } },
        { "a version 3 file",
          []
          {
              removeMediaDb();
              ASSERT_EQ (runCommand ({ "sqlite3", mediaDbFile().getFullPathName().toStdString(),
                                       (juce::String (version3MediaDbSql) + version3AssetsSql ("C:\\Music\\Intro.wav", "/music/intro.wav")).toStdString() })
                             .exitCode,
                         0);
          },
          [] { return mediaDbAnswer ("SELECT value FROM meta WHERE key = 'schema_version';") == "15"; },
          []
          {
              EXPECT_EQ (mediaDbAnswer ("SELECT group_concat(source_path_key, '|') FROM (SELECT * FROM media_assets ORDER BY id);"),
                         "C:/Music/Intro.wav|/music/intro.wav");
              EXPECT_EQ (mediaDbAnswer ("SELECT count(*) FROM pragma_table_info('media_assets') WHERE name = "
                                        "'loudness_unverified_reason';"),
                         "1");
          } },
        { "a file holding a 30 dB true peak",
          [&]
          {
              removeMediaDb();
              journal.deleteFile();
              {
                  MediaLibrary maker;
                  ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
              }
              ASSERT_EQ (runCommand ({ "sqlite3", mediaDbFile().getFullPathName().toStdString(),
                                       "INSERT INTO media_assets (id, title, original_source_path, channels, lufs_db, "
                                       "true_peak_db, source_path_key) VALUES ('media_00000000beef', 'Hot', '/hot.wav', "
                                       "2, -14.0, 30.0, '/hot.wav');" })
                             .exitCode,
                         0);
          },
          [&] { return journal.existsAsFile() && journal.loadFileAsString().contains ("persisted-cleared"); },
          [&]
          {
              const auto r = runCommand ({ "jq", "-c", "[.owner, .store, .action, .count, .sample_ids]",
                                           journal.getFullPathName().toStdString() });
              EXPECT_EQ (juce::String (r.output).trim(),
                         "[\"persisted-repair\",\"media_assets\",\"persisted-cleared\",1,[\"media_00000000beef\"]]");
              EXPECT_EQ (mediaDbAnswer ("SELECT lufs_db, true_peak_db, loudness_unverified_reason FROM media_assets;"),
                         "-200.0|30.0|1");
          } },
    };

    for (const auto& s : starts)
    {
        SCOPED_TRACE (s.name);
        s.prepare();
        // What an earlier start logged must not answer for this one.
        stderrFile.deleteFile();
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        app::appDataRoot().getChildFile ("logs").deleteRecursively();
        ChildProcess app;
        ASSERT_TRUE (start (app));
        const auto main = waitForMainWindow (app);
        ASSERT_TRUE (main.has_value()) << programLog();
        EXPECT_TRUE (waitForProgram (s.done)) << programLog();
        // Closed only once this start has finished its start-up steps and
        // committed its Set: a close while the first Set is still being made
        // meets a Set not yet saved, and another question.
        EXPECT_TRUE (waitForProgram ([&] { return diagnosticsLog().contains ("[app.startup_complete]")
                                                  && programLog().contains ("[set-switch] deferred gen="); }))
            << programLog();
        s.check();
        EXPECT_FALSE (programLog().contains ("MediaLibrary open failed")) << programLog();
        ASSERT_TRUE (closeThroughQuestion (app, *main)) << programLog();
        EXPECT_EQ (app.wait (generousMs), 0) << programLog();
    }
}

TEST_F (AppProcessTest, WithAMediaLibraryThatCannotOpenThePadsStillPlay)
{
    if (! JackServer::available() || ! haveProgram ("xdotool"))
        GTEST_SKIP() << "needs jackd and xdotool";
    JackServer server;
    ASSERT_TRUE (server.start());

    // One panel on screen, the JACK device, and a Set of one pad on a tone.
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioInputDeviceName", "");
    storeSettings ({ { settings_key::audioDeviceState, device.toString() }, { settings_key::cartWallLayout, "1" } });
    const auto setFile = writeOneTonePadSet();
    ASSERT_TRUE (setFile.existsAsFile());
    // "media.db" cannot be opened: a folder stands in its place.
    app::appDataRoot().createDirectory();
    removeMediaDb();
    ASSERT_TRUE (mediaDbFile().createDirectory());

    ChildProcess app;
    ASSERT_TRUE (start (app, { setFile.getFullPathName().toStdString() }));
    const auto main = waitForMainWindow (app);
    ASSERT_TRUE (main.has_value()) << programLog();
    EXPECT_TRUE (waitForProgram ([&] { return programLog().contains ("MediaLibrary open failed: Could not open "
                                                                     + mediaDbFile().getFullPathName()
                                                                     + ": database not open"); }))
        << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Loaded"); })) << programLog();
    expectFirstPadSounds (*main, "library-recorder");
    screenshot ("library-closed-pad-playing.png");

    ASSERT_TRUE (closeThroughQuestion (app, *main)) << programLog();
    EXPECT_EQ (app.wait (generousMs), 0) << programLog();
    EXPECT_TRUE (mediaDbFile().isDirectory()) << "nothing replaced what stood there";
}

// The device type saved last is one that lists no device (the operator chose
// it in the selector and found it empty): the start opens the default device
// instead of staying silent, and says so in the log.
TEST_F (AppProcessTest, WithASavedDeviceTypeThatListsNoDeviceThePadsStillPlay)
{
    if (! JackServer::available() || ! haveProgram ("xdotool"))
        GTEST_SKIP() << "needs jackd and xdotool";
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<juce::AudioIODeviceType> alsa (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
        if (alsa != nullptr)
        {
            alsa->scanForDevices();
            if (! alsa->getDeviceNames (false).isEmpty())
                GTEST_SKIP() << "this machine's ALSA lists output devices";
        }
    }
    JackServer server;
    ASSERT_TRUE (server.start());
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "ALSA");
    device.setAttribute ("audioOutputDeviceName", "");
    device.setAttribute ("audioInputDeviceName", "");
    storeSettings ({ { settings_key::audioDeviceState, device.toString() }, { settings_key::cartWallLayout, "1" } });
    const auto setFile = writeOneTonePadSet();
    ASSERT_TRUE (setFile.existsAsFile());

    ChildProcess app;
    ASSERT_TRUE (start (app, { setFile.getFullPathName().toStdString() }));
    const auto main = waitForMainWindow (app);
    ASSERT_TRUE (main.has_value()) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Loaded"); })) << programLog();
    EXPECT_TRUE (programLog().contains ("[audio] saved device type \"ALSA\" lists no output device; "
                                        "opened the default device \"system\" instead"))
        << programLog();
    expectFirstPadSounds (*main, "empty-type-recorder");

    ASSERT_TRUE (closeThroughQuestion (app, *main)) << programLog();
    EXPECT_EQ (app.wait (generousMs), 0) << programLog();
}

//==============================================================================
// A Set another live instance holds: the second instance's conflict card and
// what its choices do, between two real programs sharing one home.
namespace
{
juce::File AppProcessTest::writeOneTonePadSet()
{
    const auto tone = scratch.file ("tone.wav");
    const auto setFile = scratch.file ("show.tarvelo");
    if (! writeWav (tone, deviceRate, 2, (juce::int64) (4 * deviceRate), sine (1000.0, deviceRate, 0.5f)))
        return {};
    SetModel model;
    model.resetToNewSet();
    auto& cart = model.getOrCreateCart (0, 0);
    cart.name = "Tone";
    cart.filePath = tone.getFullPathName();
    SQLiteSetStore store;
    if (! store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (model))
        return {};
    return setFile;
}

void AppProcessTest::expectFirstPadSounds (const TopLevelWindow& main, const char* recorderName)
{
    JackRecorder recorder (recorderName, 2, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (waitForProgram ([&] { return recorder.findOutputPorts ("Tarvelo-1:out_").size() >= 2; }));
    ASSERT_TRUE (recorder.connectFrom ("Tarvelo-1:out_1", 0));
    ASSERT_TRUE (recorder.connectFrom ("Tarvelo-1:out_2", 1));
    recorder.startRecording();

    const auto pad = firstPadCentre (main);
    ASSERT_EQ (runCommand (xdotoolAt (pad.x, pad.y, { "click", "1" })).exitCode, 0);
    ASSERT_TRUE (waitForProgram ([&] { return recorder.recordedFrames() >= (size_t) deviceRate
                                              && peakOf (recorder.channel (0)) > 0.3; }))
        << programLog();
    recorder.stopRecording();
    EXPECT_GT (peakOf (recorder.channel (1)), 0.3);
}

bool AppProcessTest::firstBankRenameIsRefused (const TopLevelWindow& main)
{
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        const auto tab = firstBankTabOfNewSet().getCentre() + juce::Point<int> (main.x, main.y);
        runCommand (xdotoolAt (tab.x, tab.y, { "click", "--repeat", "2", "--delay", "120", "1" }));
        juce::Thread::sleep (400 * attempt);
        runCommand ({ "xdotool", "type", "--delay", "40", "Edited" });
        runCommand ({ "xdotool", "key", "Return" });
        if (waitForProgram ([&] { return programLog().contains ("[message-box] Action Disabled"); }, 10000))
            return true;
    }
    return false;
}

std::optional<TopLevelWindow> AppProcessTest::waitForConflictCard (ChildProcess& app,
                                                                  const std::function<void()>& whileWaiting)
{
    std::optional<TopLevelWindow> card;
    waitForProgram ([&]
    {
        if (whileWaiting)
            whileWaiting();
        for (const auto& w : windowsOf (app.pid()))
            if (w.width >= 660 && w.width <= 664 && w.height >= 468 && w.height <= 472)
                card = w;
        return card.has_value();
    });
    return card;
}

bool clickAt (juce::Point<int> p)
{
    return clickOnScreenAt (p);
}
} // namespace

TEST_F (AppProcessTest, ASetAnotherInstanceHoldsOpensReadOnlyOrIsTakenOverThroughTheConflictCard)
{
    if (! haveProgram ("xdotool") || ! haveProgram ("sqlite3") || ! haveProgram ("sha256sum"))
        GTEST_SKIP() << "needs xdotool, sqlite3 and sha256sum";
    storeSettings ({ { settings_key::allowMultipleInstances, "1" } });
    const auto setsFolder = app::appDataRoot().getChildFile ("sets");
    ASSERT_TRUE (setsFolder.createDirectory());
    const auto x = setsFolder.getChildFile ("X.tarvelo");
    writeSetAt (x.getFullPathName().toStdString(), "X show");
    const auto registry = app::appDataRoot().getChildFile ("sets.db");
    const auto registryRows = [&]
    {
        return juce::String (runCommand ({ "sqlite3", registry.getFullPathName().toStdString(),
                                           "SELECT file_path || '|' || last_opened_at FROM sets ORDER BY file_path;" })
                                 .output);
    };
    const auto heldBy = [&] (ChildProcess& app)
    {
        return waitForProgram ([&] { auto h = lockHolderOf (x); return h.has_value() && h->pid == (std::int64_t) app.pid(); });
    };

    // A opens X and holds it.
    ChildProcess a;
    ASSERT_TRUE (start (a, { x.getFullPathName().toStdString() }));
    const auto aMain = waitForMainWindow (a);
    ASSERT_TRUE (aMain.has_value()) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[set-switch] deferred gen="); })) << programLog();
    ASSERT_TRUE (heldBy (a));
    const auto bytesBefore = sha256OfPath (x.getFullPathName().toStdString());
    const auto rowsBefore = registryRows();

    // B, started with X: the card; read-only.
    ChildProcess b;
    ASSERT_TRUE (start (b, { x.getFullPathName().toStdString() }));
    const auto bMain = waitForMainWindow (b);
    ASSERT_TRUE (bMain.has_value()) << programLog();
    auto card = waitForConflictCard (b);
    ASSERT_TRUE (card.has_value()) << programLog();
    screenshot ("set-lock-conflict-card.png");
    ASSERT_TRUE (clickAt (conflictCardTargets (*card).cards[0]));
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Opened X show (read-only)"); })) << programLog();
    screenshot ("set-lock-conflict-read-only.png");
    EXPECT_TRUE (firstBankRenameIsRefused (*bMain)) << programLog();
    EXPECT_EQ (registryRows(), rowsBefore) << "a read-only open does not touch the registry";
    b.signal (SIGTERM);
    EXPECT_EQ (b.wait (generousMs), 0) << programLog();
    EXPECT_EQ (sha256OfPath (x.getFullPathName().toStdString()), bytesBefore);
    EXPECT_EQ (lockHolderOf (x)->pid, (std::int64_t) a.pid());

    // C takes the lock over while A still runs: A lets go of the file once
    // it notices, and C then owns X after a take-over. A's refused save and
    // its quit leave the file (and its "-wal") as C left them.
    ChildProcess c;
    ASSERT_TRUE (start (c, { x.getFullPathName().toStdString() }));
    ASSERT_TRUE (waitForMainWindow (c).has_value()) << programLog();
    card = waitForConflictCard (c);
    ASSERT_TRUE (card.has_value()) << programLog();
    const auto committedSwitches = [&]
    {
        const auto log = programLog();
        int count = 0;
        for (int at = log.indexOf ("[set-switch] deferred gen="); at >= 0;
             at = log.indexOf (at + 1, "[set-switch] deferred gen="))
            ++count;
        return count;
    };
    const auto switchesBeforeC = committedSwitches();
    ASSERT_TRUE (clickAt (conflictCardTargets (*card).takeOver));
    ASSERT_TRUE (heldBy (c)) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Set lock taken over by "); })) << programLog();
    ASSERT_TRUE (waitForProgram ([&] { return committedSwitches() > switchesBeforeC; })) << programLog();
    EXPECT_TRUE (waitForProgram ([&] { return programLog().contains ("| Lock: Owner (Taken over)"); })) << programLog();
    EXPECT_FALSE (programLog().contains ("[message-box] Set Is In Use")) << programLog();
    const auto walOfX = x.getFullPathName().toStdString() + "-wal";
    const auto xBytesOwnedByC = sha256OfPath (x.getFullPathName().toStdString());
    const auto walBytesOwnedByC = sha256OfPath (walOfX);
    // A's window to the front and the keyboard's focus (a click on the strip
    // along its top, where no control reacts), then Ctrl+S. The focus is
    // awaited: a loaded A may take the click after the keys went elsewhere.
    ASSERT_TRUE (runCommand ({ "xdotool", "windowraise", std::to_string (aMain->id) }).exitCode == 0);
    ASSERT_TRUE (clickAt ({ aMain->x + aMain->width / 2, aMain->y + 8 }));
    ASSERT_EQ (runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (aMain->id) }).exitCode, 0);
    ASSERT_TRUE (runCommand ({ "xdotool", "key", "--clearmodifiers", "ctrl+s" }).exitCode == 0);
    EXPECT_TRUE (waitForProgram ([&] { return programLog().contains ("[message-box] Save Disabled: This instance no longer owns the Set lock"); }))
        << programLog();
    screenshot ("set-lock-taken-over-save-refused.png");
    a.signal (SIGTERM);
    EXPECT_EQ (a.wait (generousMs), 0) << programLog();
    EXPECT_EQ (sha256OfPath (x.getFullPathName().toStdString()), xBytesOwnedByC) << "the former owner wrote the Set";
    EXPECT_EQ (sha256OfPath (walOfX), walBytesOwnedByC) << "the former owner wrote the Set's -wal";
    EXPECT_EQ (lockHolderOf (x)->pid, (std::int64_t) c.pid());

    // D, while C holds X: Cancel opens an untitled Set in the Sets folder.
    const auto untitledBefore = setsFolder.findChildFiles (juce::File::findFiles, false, "set_*.tarvelo").size();
    ChildProcess d;
    ASSERT_TRUE (start (d, { x.getFullPathName().toStdString() }));
    ASSERT_TRUE (waitForMainWindow (d).has_value()) << programLog();
    card = waitForConflictCard (d);
    ASSERT_TRUE (card.has_value()) << programLog();
    ASSERT_TRUE (clickAt (conflictCardTargets (*card).cancel));
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[status] Set load cancelled"); })) << programLog();
    EXPECT_TRUE (waitForProgram ([&]
    {
        return setsFolder.findChildFiles (juce::File::findFiles, false, "set_*.tarvelo").size() == untitledBefore + 1;
    })) << programLog();

    for (auto* app : { &d, &c })
    {
        app->signal (SIGTERM);
        EXPECT_EQ (app->wait (generousMs), 0) << programLog();
    }
}

// A Set of an older schema that another live instance holds: playback-only
// would open it without its lock, so it cannot be brought up to date, and
// the program says so, naming both schemas; the file stays as it was.
TEST_F (AppProcessTest, AnOlderSetAnotherInstanceHoldsCannotOpenPlaybackOnlyUntilItsSchemaIsUpdated)
{
    if (! haveProgram ("xdotool") || ! haveProgram ("sha256sum"))
        GTEST_SKIP() << "needs xdotool and sha256sum";
    const auto setsFolder = app::appDataRoot().getChildFile ("sets");
    ASSERT_TRUE (setsFolder.createDirectory());
    const auto old = setsFolder.getChildFile ("Old.tarvelo");
    ASSERT_NO_FATAL_FAILURE (writeSchema17File (old));
    const auto bytesBefore = sha256OfPath (old.getFullPathName().toStdString());
    // Held by this test process under another instance's id; its heartbeat
    // is kept fresh until the card shows, so the lock never turns stale.
    auto lastHeartbeat = juce::Time::getMillisecondCounterHiRes();
    takeOverLock (old);
    const auto keepLockFresh = [&]
    {
        if (juce::Time::getMillisecondCounterHiRes() - lastHeartbeat < 5000)
            return;
        takeOverLock (old);
        lastHeartbeat = juce::Time::getMillisecondCounterHiRes();
    };

    ChildProcess b;
    ASSERT_TRUE (start (b, { old.getFullPathName().toStdString() }));
    ASSERT_TRUE (waitForMainWindow (b).has_value()) << programLog();
    const auto card = waitForConflictCard (b, keepLockFresh);
    ASSERT_TRUE (card.has_value()) << programLog();
    ASSERT_TRUE (clickAt (conflictCardTargets (*card).cards[1]));

    const auto required = juce::String (SQLiteSetStore::currentSchemaVersion());
    ASSERT_TRUE (waitForProgram ([&] { return programLog().contains ("[message-box] Schema Update Required: "); })) << programLog();
    const auto box = programLog().fromFirstOccurrenceOf ("[message-box] Schema Update Required: ", false, false)
                         .upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (box.contains ("cannot be opened playback-only")) << box;
    EXPECT_TRUE (box.contains ("(File schema_version = 17; this build requires " + required + ".)")) << box;
    screenshot ("set-schema-update-required.png");

    bool journaled = false;
    for (const auto& line : juce::StringArray::fromLines (
             textWithoutZeroBytes (app::appDataRoot().getChildFile ("coordination.log"))))
    {
        const auto record = juce::JSON::parse (line);
        journaled = journaled
                    || (record["kind"].toString() == "set.open_playback_only_blocked_schema_update"
                        && record["data"]["set_path"].toString() == old.getFullPathName()
                        && (int) record["data"]["stored_schema_version"] == 17
                        && record["data"]["required_schema_version"].toString() == required);
    }
    EXPECT_TRUE (journaled) << textWithoutZeroBytes (app::appDataRoot().getChildFile ("coordination.log"));

    b.signal (SIGTERM);
    EXPECT_EQ (b.wait (generousMs), 0) << programLog();
    EXPECT_EQ (sha256OfPath (old.getFullPathName().toStdString()), bytesBefore) << "the held Set was written";
}
