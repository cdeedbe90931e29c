// The real program under Xvfb on a JACK dummy server of the test's own: a
// Set brought from another folder, whose pads name audio files that are not
// where they say but lie beside the Set file (a WAV and an MP3), is opened
// with Ctrl+O and a path typed into the program's file chooser. Both files
// are imported into the media library in the background, the Set (adopted
// into the Sets folder) is saved with the library copies' paths, and each
// pad plays its own tone on a click.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include "support/XScreen.h"
#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
struct PadTone
{
    const char* name;
    int frequency;
};
const PadTone padTones[] { { "intro.wav", 440 }, { "outro.mp3", 660 } };

class SetMediaResolutionProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! JackServer::available() || ! haveProgram ("ffmpeg")
            || ! haveProgram ("xdotool") || ! haveProgram ("sqlite3"))
            GTEST_SKIP() << "needs Xvfb, jackd, ffmpeg, xdotool and sqlite3";
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
        ASSERT_TRUE (server.start());
        writeSetFromElsewhere();
        writeSettings();
    }

    // A Set whose pads name files in a folder that does not exist here;
    // files of those names lie beside the Set file.
    void writeSetFromElsewhere()
    {
        ASSERT_TRUE (elsewhere.createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Touring Show";
        for (int i = 0; i < (int) std::size (padTones); ++i)
        {
            const auto file = elsewhere.getChildFile (padTones[i].name);
            const auto result = writeLoudTone (file, padTones[i].frequency, 3, 44100);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            auto& cart = model.getOrCreateCart (0, i);
            cart.name = "Pad " + juce::String (i);
            cart.filePath = "/studio/that/is/gone/" + juce::String (padTones[i].name);
            cart.playback.playModeState = InheritState::override;
            cart.playback.playModeOverride = CartPlayMode::toggle;
        }
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }

    void writeSettings()
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", "JACK");
        state.setAttribute ("audioOutputDeviceName", "system");
        state.setAttribute ("audioInputDeviceName", "");
        ASSERT_TRUE (store.setString (settings_key::audioDeviceState, state.toString()));
    }

    bool start()
    {
        std::vector<std::string> argv { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                                        builtExecutable ("tarvelo").getFullPathName().toStdString() };
        return app.start (argv, { "DISPLAY=" + display.display(),
                                  "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() });
    }

    juce::String programLog() const
    {
        const auto debugLog = isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
        return stderrFile.loadFileAsString() + debugLog.loadFileAsString();
    }

    bool xdotool (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        return runCommand (args, true, 20000).exitCode == 0;
    }

    bool click (juce::Point<int> at)
    {
        return runCommand (xdotoolAt (at.x, at.y, { "click", "1" }), true, 20000).exitCode == 0;
    }

    void screenshot (const juce::String& name)
    {
        const auto png = artifactDir ("app").getChildFile (name);
        png.deleteFile();
        EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
    }

    std::optional<TopLevelWindow> findWindow (const std::function<bool (const TopLevelWindow&)>& match)
    {
        for (const auto& w : listTopLevelWindows (display.display(), app.pid()))
            if (w.viewable && match (w))
                return w;
        return std::nullopt;
    }

    static juce::String sqlite (const juce::File& db, const std::string& sql)
    {
        const auto r = runCommand ({ "sqlite3", db.getFullPathName().toStdString(), sql }, true);
        return r.exitCode == 0 ? juce::String (r.output).trim() : juce::String ("<error>");
    }

    // The centre of a pad of the first Bank on the screen, as the program
    // lays out its cart wall in a 1280 x 800 window at (320, 140).
    static juce::Point<int> padOnScreen (int slot) { return padCentre ({ 320, 140, 1280, 800 }, slot, 4); }

    MachineSlot programSlot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    juce::File elsewhere { scratch.file ("touring") };
    juce::File setFile { elsewhere.getChildFile ("Touring Show.tarvelo") };
    juce::File mediaDb { app::appDataRoot().getChildFile ("media.db") };
    ChildProcess app;
};

} // namespace

TEST_F (SetMediaResolutionProcessTest, ASetOpenedFromAnotherFolderHasItsPadsImportedRelinkedAndPlaying)
{
    ASSERT_TRUE (start());
    std::optional<TopLevelWindow> main;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        main = findWindow ([] (const TopLevelWindow& w) { return w.name == "Tarvelo" && w.width == 1280; });
        return main.has_value() && programLog().contains ("[set-switch] deferred gen=");
    })) << programLog();

    // Ctrl+O in the main window (clicked first: there is no window manager
    // to give it the keyboard), then the path typed into the chooser.
    ASSERT_TRUE (click ({ main->x + main->width / 2, main->y + 8 }));
    ASSERT_TRUE (xdotool ({ "key", "ctrl+o" }));
    std::optional<TopLevelWindow> chooser;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        chooser = findWindow ([] (const TopLevelWindow& w) { return w.name == "Open Tarvelo set"; });
        return chooser.has_value();
    }, 30000)) << programLog();
    // The chooser's file name box, along its bottom above the buttons.
    ASSERT_TRUE (click ({ chooser->x + chooser->width / 2, chooser->y + chooser->height - 64 }));
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", setFile.getFullPathName().toStdString() }));
    screenshot ("set-media-chooser.png");
    // The first Return goes to the file's folder and selects it, the second
    // opens it; the chooser handles them in the order they come.
    ASSERT_TRUE (xdotool ({ "key", "Return", "Return" }));

    // Adopted into the Sets folder, opened, and its two files imported in
    // the background; the Set is saved with the library's copies.
    ASSERT_TRUE (pollProgramUntil ([&] { return programLog().contains ("Resolved 2 Set media files."); })) << programLog();
    screenshot ("set-media-resolved.png");
    juce::File adoptedFile;
    for (const auto& f : app::appDataRoot().getChildFile ("sets").findChildFiles (juce::File::findFiles, false, "*.tarvelo"))
        if (sqlite (f, "SELECT count(*) FROM carts WHERE name = 'Pad 0';") == "1")
            adoptedFile = f;
    ASSERT_TRUE (adoptedFile.existsAsFile()) << programLog();
    const auto uploads = app::appDataRoot().getChildFile ("uploads/media").getFullPathName();
    for (int i = 0; i < (int) std::size (padTones); ++i)
    {
        const auto row = sqlite (adoptedFile, "SELECT file_path || '|' || media_asset_id FROM carts WHERE name = 'Pad "
                                                  + std::to_string (i) + "';");
        const auto path = row.upToFirstOccurrenceOf ("|", false, false);
        const auto assetId = row.fromFirstOccurrenceOf ("|", false, false);
        EXPECT_TRUE (path.startsWith (uploads)) << row;
        EXPECT_TRUE (juce::File (path).existsAsFile()) << row;
        EXPECT_EQ (sqlite (mediaDb, "SELECT original_source_path FROM media_assets WHERE id = '" + assetId.toStdString()
                                        + "';"),
                   elsewhere.getChildFile (padTones[i].name).getFullPathName());
        EXPECT_EQ (sqlite (mediaDb, "SELECT count(*) FROM set_media_usage WHERE media_asset_id = '"
                                        + assetId.toStdString() + "';"),
                   "1");
    }
    EXPECT_EQ (sqlite (setFile, "SELECT group_concat(file_path, ',') FROM carts;"),
               "/studio/that/is/gone/intro.wav,/studio/that/is/gone/outro.mp3")
        << "the file chosen elsewhere is never changed";

    // Each pad plays its own tone on a click, and stops on the next.
    JackRecorder recorder ("set-media-recorder", 1, 30.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    // What the recorder could listen to, for a failure's message.
    const auto outputPorts = [&]
    {
        std::string names;
        for (const auto& port : recorder.findOutputPorts (":out_"))
            names += " " + port + (recorder.isConnectedFrom (port, 0) ? " (ours)" : "");
        return names;
    };
    for (int i = 0; i < (int) std::size (padTones); ++i)
    {
        SCOPED_TRACE (padTones[i].name);
        recorder.startRecording();
        ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() > 0; })) << "the recorder never ran";
        ASSERT_TRUE (click (padOnScreen (i)));
        long loudFrames = 0;
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto heard = recorder.channel (0);
            loudFrames = std::count_if (heard.begin(), heard.end(), [] (float v) { return std::abs (v) >= 0.01f; });
            return loudFrames >= (long) (test::deviceRate / 2);
        }, 30000)) << loudFrames << " loud frames of " << recorder.recordedFrames() << " recorded; ports:" << outputPorts()
                   << "\n" << programLog();
        ASSERT_TRUE (click (padOnScreen (i)));
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto heard = recorder.channel (0);
            return heard.size() > 9600 && peakOf (heard, heard.size() - 4800, heard.size()) < 0.01;
        }, 30000));
        recorder.stopRecording();
        const auto samples = recorder.channel (0);
        size_t onset = 0;
        while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
            ++onset;
        ASSERT_LT (onset + 9600, samples.size());
        EXPECT_NEAR (zeroCrossingFrequency (samples, test::deviceRate, onset + 2400, onset + 9600),
                     padTones[i].frequency * 1.0, padTones[i].frequency * 0.03);
    }

    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (programWaitMs), 0) << programLog();
}
