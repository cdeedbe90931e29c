// The real program under Xvfb on a JACK dummy server of the test's own with
// four playback ports (Master on 1/2, Headphones/Cue on 3/4): the Media
// Library panel's "Preview" on a row is heard on the Headphones/Cue outputs
// only, never on air; while it plays the strip at the foot of the Set list
// names it, and Escape (the panic) silences it and takes the strip away. The
// strip's own Stop does the same for the next preview.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/deck/PreviewFlows.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double previewBusRate = 48000.0;

class PreviewBusProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        server = std::make_unique<JackServer> (JackServer::Options { 48000, 256, 4, 0, 1000 });
        ASSERT_TRUE (server->start());
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

        app::appDataRoot().deleteRecursively();
        const auto sets = app::appDataRoot().getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Preview Bus Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });

        const auto libraryTone = media.file ("Cue Tone.wav");
        ASSERT_TRUE (writeWav (libraryTone, previewBusRate, 2, (juce::int64) (60.0 * previewBusRate),
                               sine (440.0, previewBusRate, 0.8f)));
        MediaLibrary library;
        ASSERT_TRUE (library.open (app::appDataRoot())) << library.getLastError();
        ASSERT_TRUE (library.importFile (libraryTone, {}).isNotEmpty()) << library.getLastError();
        ASSERT_TRUE (library.close());
    }

    // The RMS of the last 0.2 s the recorder heard on `channel`.
    static double recentLevel (const JackRecorder& recorder, int channel)
    {
        const auto heard = recorder.channel (channel);
        const size_t window = (size_t) (previewBusRate / 5);
        return heard.size() < window ? 0.0 : rmsOf (heard, heard.size() - window, heard.size());
    }

    static std::string levels (const JackRecorder& recorder)
    {
        std::string text = "levels";
        for (int ch = 0; ch < 4; ++ch)
            text += " " + std::to_string (recentLevel (recorder, ch));
        return text;
    }

    // The left sidebar's LIBRARY tab, then what the strip's place shows
    // once the panel stands still.
    std::vector<std::uint32_t> openLibrary (const TopLevelWindow& main)
    {
        const auto sidebar = layoutFor (main).setListSidebar + juce::Point<int> (main.x, main.y);
        const int tabWidth = (sidebar.getWidth() - 28 - 16) / 2;
        EXPECT_TRUE (program.click ({ sidebar.getX() + 8 + tabWidth + tabWidth / 2, sidebar.getY() + 15 }));
        std::vector<std::uint32_t> shown;
        EXPECT_TRUE (pollProgramUntil ([&]
        {
            const auto now = edgePixels (stripOnScreen (main));
            const bool steady = now == shown;
            shown = now;
            return steady;
        }));
        return shown;
    }

    // The library's "Preview" on its one row: a right click on the file
    // list's row (below the folder list's one row) and the menu's second item.
    void previewFromTheLibrary (const TopLevelWindow& main)
    {
        const auto sidebar = layoutFor (main).setListSidebar + juce::Point<int> (main.x, main.y);
        const juce::Point<int> row (sidebar.getX() + 80, sidebar.getY() + 31 + 30 + 24 + 6 + 28 + 11 + 12);
        ASSERT_TRUE (program.moveThen (row, { "click", "3" }));
        ASSERT_TRUE (pollProgramUntil ([&] { return program.findWindow ([&] (const TopLevelWindow& w) { return w.id != main.id; }).has_value(); }))
            << program.log();
        ASSERT_TRUE (program.xdotool ({ "key", "--delay", "60", "Down", "Down", "Return" }));
    }

    static MainLayout layoutFor (const TopLevelWindow& main)
    {
        MainLayoutInput input;
        input.bounds = ProgramUnderTest::boundsOf (main).withZeroOrigin();
        input.bankCount = 4;
        return layoutMainWindow (input);
    }

    // The strip's place on the screen, as the program places it.
    static juce::Rectangle<int> stripOnScreen (const TopLevelWindow& main)
    {
        const auto layout = layoutFor (main);
        return PreviewFlows::stripBoundsIn (layout.setListSidebar, layout.cartwall) + juce::Point<int> (main.x, main.y);
    }

    // The strip's frame is drawn in the theme's accent colour: some pixel on
    // its top edge differs from what was there before it showed.
    bool stripShown (juce::Rectangle<int> strip, const std::vector<std::uint32_t>& before)
    {
        return edgePixels (strip) != before;
    }

    std::vector<std::uint32_t> edgePixels (juce::Rectangle<int> strip)
    {
        std::vector<std::uint32_t> out;
        for (int x = strip.getX() + 8; x < strip.getRight() - 8; x += 4)
            out.push_back (screenPixel (program.displayName(), x, strip.getY()));
        return out;
    }

    ProgramUnderTest program;
    std::unique_ptr<JackServer> server;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TempDir media;
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Preview Bus Show.tarvelo") };
};
} // namespace

TEST_F (PreviewBusProcessTest, TheLibrarysPreviewIsHeardOnTheCueOutputsOnlyShownAndStoppedByEscape)
{
    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    JackRecorder recorder ("preview-bus-recorder", 4, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (recorder.connectFromProgramOutputs (":out_", 4, 30000));
    recorder.startRecording();

    const auto strip = stripOnScreen (*main);
    const auto noStrip = openLibrary (*main);
    previewFromTheLibrary (*main);
    if (HasFatalFailure())
        return;

    // Heard on 3/4 (Headphones/Cue), and Master's 1/2 stay silent all along.
    const auto hearsOnCue = [&]
    {
        if (recentLevel (recorder, 2) < 0.2 || recentLevel (recorder, 3) < 0.2)
            return false;
        const auto heard = recorder.channel (2);
        return std::abs (zeroCrossingFrequency (heard, previewBusRate, heard.size() - 9600, heard.size()) - 440.0) < 440.0 * 0.03;
    };
    ASSERT_TRUE (pollProgramUntil (hearsOnCue, 60000)) << levels (recorder) << "\n" << program.log();
    EXPECT_LT (peakOf (recorder.channel (0)), 0.001) << levels (recorder);
    EXPECT_LT (peakOf (recorder.channel (1)), 0.001) << levels (recorder);

    // The strip shows what plays.
    ASSERT_TRUE (pollProgramUntil ([&] { return stripShown (strip, noStrip); })) << program.log();
    program.screenshot ("preview-bus-strip.png");

    // Escape, right after the library's menu: the panic silences it and the
    // strip goes.
    ASSERT_TRUE (program.xdotool ({ "key", "Escape" }));
    ASSERT_TRUE (pollProgramUntil ([&] { return recentLevel (recorder, 2) < 0.001 && recentLevel (recorder, 3) < 0.001; }, 30000))
        << levels (recorder) << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return ! stripShown (strip, noStrip); })) << program.log();
    EXPECT_LT (peakOf (recorder.channel (0)), 0.001) << levels (recorder);

    // The next preview stops at the strip's Stop button.
    previewFromTheLibrary (*main);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pollProgramUntil (hearsOnCue, 60000)) << levels (recorder) << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return stripShown (strip, noStrip); })) << program.log();
    PreviewStripComponent layout;
    layout.setBounds (strip.withZeroOrigin());
    ASSERT_TRUE (program.click (strip.getPosition() + layout.getStopButton().getBounds().getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return recentLevel (recorder, 2) < 0.001; }, 30000))
        << levels (recorder) << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return ! stripShown (strip, noStrip); })) << program.log();
    EXPECT_LT (peakOf (recorder.channel (0)), 0.001) << levels (recorder);

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
