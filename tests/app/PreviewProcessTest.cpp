// The real program under Xvfb on a JACK dummy server of the test's own: a
// Set with one pad playing a 660 Hz tone. Alt+click opens the cue pad
// editor; its "Play preview" on the Trim page plays the pad's file through
// the preview player, heard on Master (this stereo device has no
// Headphones/Cue output, where it would go), and Escape in the main window (the
// panic) silences it. The Media Library panel's "Preview" on a row plays
// that asset; an editor opened on another pad's file and closed again
// leaves it playing.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "CueEditorLayout.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/PlaybackCuePage.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double previewProcessRate = 48000.0;

class PreviewProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        server = std::make_unique<JackServer> (JackServer::Options { 48000, 256, 2, 0, 1000 });
        ASSERT_TRUE (server->start());
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

        ASSERT_TRUE (writeWav (padFile, previewProcessRate, 2, (juce::int64) (30.0 * previewProcessRate),
                               sine (660.0, previewProcessRate, 0.8f)));
        const auto sets = app::appDataRoot().getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Preview Show";
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Tone";
        cart.filePath = padFile.getFullPathName();
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    // The RMS of the last 0.2 s the recorder heard.
    static double recentLevel (const JackRecorder& recorder)
    {
        const auto heard = recorder.channel (0);
        const size_t window = (size_t) (previewProcessRate / 5);
        return heard.size() < window ? 0.0 : rmsOf (heard, heard.size() - window, heard.size());
    }

    // The cue pad editor's window, once open.
    std::optional<TopLevelWindow> waitForCueEditor()
    {
        std::optional<TopLevelWindow> editor;
        pollProgramUntil ([&] { return (editor = program.findCueEditor()).has_value(); });
        return editor;
    }

    ProgramUnderTest program;
    std::unique_ptr<JackServer> server;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TempDir media;
    juce::File padFile { media.file ("tone.wav") };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Preview Show.tarvelo") };
};
} // namespace

TEST_F (PreviewProcessTest, TheEditorsPlayPreviewIsHeardOnMasterAndEscapeSilencesIt)
{
    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    JackRecorder recorder ("preview-recorder", 1, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();

    const auto editor = program.openCueEditor (padCentre (ProgramUnderTest::boundsOf (*main), 0, 4), "alt");
    ASSERT_TRUE (editor.has_value()) << program.log();

    // Where the Trim tab and its preview button are: an editor laid out
    // here as the program lays it out.
    CartEditorContext context;
    context.cart.name = "Tone";
    context.cart.filePath = padFile.getFullPathName();
    context.mediaDurationMs = 30000;
    CartEditorComponent layout (context);
    const juce::Point<int> origin (editor->x, editor->y);
    const int trimTab = layout.getTabNames().indexOf ("Trim");
    ASSERT_GE (trimTab, 0);
    ASSERT_TRUE (program.click (origin + cueEditorTabCentre (trimTab)));
    layout.selectPage (trimTab);
    auto* trim = layout.findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    auto& button = trim->getPreviewButton();
    ASSERT_TRUE (program.click (origin + layout.getLocalArea (&button, button.getLocalBounds()).getCentre()));

    ASSERT_TRUE (pollProgramUntil ([&] { return recentLevel (recorder) > 0.2; }, 60000))
        << "level " << recentLevel (recorder) << "\n" << program.log();
    EXPECT_TRUE (program.log().contains ("[preview-load] async-start path=tone.wav"));
    const auto heard = recorder.channel (0);
    EXPECT_NEAR (zeroCrossingFrequency (heard, previewProcessRate, heard.size() - 9600, heard.size()), 660.0, 660.0 * 0.03);
    program.screenshot ("preview-playing.png");

    // Escape in the main window is the panic: the preview stops with the pads.
    // Without a window manager, a click on an empty stretch of the window
    // gives it the keyboard.
    const auto window = std::to_string (main->id);
    bool silent = false;
    for (int attempt = 0; attempt < 5 && ! silent; ++attempt)
    {
        ASSERT_TRUE (program.xdotool ({ "windowfocus", "--sync", window }));
        ASSERT_TRUE (program.xdotool ({ "mousemove", "--window", window, "100", "100", "click", "1" }));
        ASSERT_TRUE (program.xdotool ({ "key", "Escape" }));
        silent = pollProgramUntil ([&] { return recentLevel (recorder) < 0.001; }, 10000);
    }
    EXPECT_TRUE (silent) << "level " << recentLevel (recorder) << "\n" << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

TEST_F (PreviewProcessTest, TheLibrarysPreviewPlaysOnThroughAnotherFilesEditorClosing)
{
    // A 440 Hz asset in the Media Library; the pad keeps its 660 Hz file.
    const auto libraryTone = media.file ("Library Tone.wav");
    ASSERT_TRUE (writeWav (libraryTone, previewProcessRate, 2, (juce::int64) (60.0 * previewProcessRate),
                           sine (440.0, previewProcessRate, 0.8f)));
    {
        MediaLibrary library;
        ASSERT_TRUE (library.open (app::appDataRoot())) << library.getLastError();
        ASSERT_TRUE (library.importFile (libraryTone, {}).isNotEmpty()) << library.getLastError();
        ASSERT_TRUE (library.close());
    }

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    JackRecorder recorder ("library-preview-recorder", 1, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();

    // The left sidebar's LIBRARY tab, then a right click on the file list's
    // one row (below the folder list's one row) and its second item, "Preview".
    MainLayoutInput input;
    input.bounds = ProgramUnderTest::boundsOf (*main).withZeroOrigin();
    input.bankCount = 4;
    const auto sidebar = layoutMainWindow (input).setListSidebar + juce::Point<int> (main->x, main->y);
    const int tabWidth = (sidebar.getWidth() - 28 - 16) / 2;
    ASSERT_TRUE (program.click ({ sidebar.getX() + 8 + tabWidth + tabWidth / 2, sidebar.getY() + 15 }));
    const juce::Point<int> row (sidebar.getX() + 80, sidebar.getY() + 31 + 30 + 24 + 6 + 28 + 11 + 12);
    ASSERT_TRUE (program.moveThen (row, { "click", "3" }));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.findWindow ([&] (const TopLevelWindow& w) { return w.id != main->id; }).has_value(); }))
        << program.log();
    ASSERT_TRUE (program.xdotool ({ "key", "--delay", "60", "Down", "Down", "Return" }));

    const auto hearsLibraryTone = [&]
    {
        if (recentLevel (recorder) < 0.2)
            return false;
        const auto heard = recorder.channel (0);
        return std::abs (zeroCrossingFrequency (heard, previewProcessRate, heard.size() - 9600, heard.size()) - 440.0) < 440.0 * 0.03;
    };
    ASSERT_TRUE (pollProgramUntil (hearsLibraryTone, 60000)) << "level " << recentLevel (recorder) << "\n" << program.log();
    // The library plays its own copy of the file.
    EXPECT_TRUE (program.log().contains ("[preview-load] async-start path=original.wav")) << program.log();

    // The pad's editor (another file) opens and closes without touching it.
    ASSERT_TRUE (program.click (padCentre (ProgramUnderTest::boundsOf (*main), 0, 4), "alt"));
    const auto editor = waitForCueEditor();
    ASSERT_TRUE (editor.has_value()) << program.log();
    ASSERT_TRUE (sendDeleteWindow (program.displayName(), editor->id));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findWindow ([&] (const TopLevelWindow& w) { return w.id == editor->id; }).has_value(); }))
        << program.log();
    const auto closedAt = recorder.recordedFrames();
    // Half a second past the close, the tone is still there.
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= closedAt + (size_t) (previewProcessRate / 2); }));
    EXPECT_TRUE (hearsLibraryTone()) << "level " << recentLevel (recorder) << "\n" << program.log();
    program.screenshot ("preview-library-after-editor.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
