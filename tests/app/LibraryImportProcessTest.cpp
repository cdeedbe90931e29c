// The real program under Xvfb on a JACK dummy server of the test's own: the
// operator presses Ctrl+Alt+Shift+I, types a WAV's path into the framework's
// own file chooser and presses Return; the file becomes a Media Library
// asset ("media.db" holds its row) and the status line names it. The same
// file again keeps its asset id and adds no row.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "settings/SettingsKeys.h"

#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class LibraryImportProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "sox" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    juce::String queryLibrary (const juce::String& sql) const
    {
        return querySqlite (app::appDataRoot().getChildFile ("media.db"), sql);
    }

    int linesWith (const juce::String& part) const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (program.log()))
            n += line.contains (part) ? 1 : 0;
        return n;
    }

    // The chooser's file name box. The window has a 1 px border; its content
    // puts the browser above a 46 px button strip, and the browser keeps its
    // 22 px name box 5 px above its foot, starting 40 px in and ending 20 px
    // before the right edge.
    static juce::Rectangle<int> chooserFileNameBox (const TopLevelWindow& chooser)
    {
        return { chooser.x + 1 + 40, chooser.y + chooser.height - 1 - 46 - 5 - 22, chooser.width - 2 - 40 - 20, 22 };
    }

    // The screen's pixels in `area` now.
    juce::Image pixelsOf (juce::Rectangle<int> area)
    {
        const auto shot = juce::ImageFileFormat::loadFrom (program.screenshot ("library-dev-chooser.png"));
        return shot.isValid() ? shot.getClippedImage (area).createCopy() : juce::Image();
    }

    static int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return std::numeric_limits<int>::max();
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    }

    // More than one colour: something is drawn there.
    static bool isDrawn (const juce::Image& image)
    {
        if (! image.isValid())
            return false;
        const auto first = image.getPixelAt (0, 0);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != first)
                    return true;
        return false;
    }

    // The X window that has the keyboard.
    static unsigned long focusedWindow()
    {
        const auto answer = runCommand ({ "xdotool", "getwindowfocus" });
        return answer.exitCode == 0 ? (unsigned long) juce::String (answer.output).trim().getLargeIntValue() : 0;
    }

    // Ctrl+Alt+Shift+I, then the path typed into the chooser that opens.
    // Each step waits until its effect shows before the next: the window
    // holds the keyboard, the chooser's name box is drawn, then focused (its
    // outline turns to the accent colour), then holds the typed path.
    void importThroughTheDevChord (const TopLevelWindow& main, const juce::File& file)
    {
        const auto isChooser = [] (const TopLevelWindow& w) { return w.name == "Import into Media Library (Phase 1 dev)"; };
        // No window manager hands out the keyboard: a click on the window's
        // top strip, where no control reacts, gives it the focus.
        ASSERT_TRUE (program.click ({ main.x + main.width / 2, main.y + 8 }));
        ASSERT_TRUE (pollProgramUntil ([&] { return focusedWindow() == main.id; })) << "focus on " << focusedWindow();
        ASSERT_TRUE (program.xdotool ({ "key", "ctrl+alt+shift+i" }));
        const auto chooser = program.waitForWindow (isChooser);
        ASSERT_TRUE (chooser.has_value()) << program.log();

        // The framework's own chooser opens with its file list focused, and
        // typed keys go to the focused control: click into the file name
        // box at the foot of its browser, as an operator would, then type.
        const auto box = chooserFileNameBox (*chooser);
        juce::Image unfocused, previous;
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto now = pixelsOf (box);
            const bool settled = isDrawn (now) && differingPixels (now, previous) == 0;
            previous = now;
            unfocused = now;
            return settled;
        })) << "the chooser's name box is never drawn";
        ASSERT_TRUE (program.click (box.getCentre()));
        juce::Image focused;
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            focused = pixelsOf (box);
            return focusedWindow() == chooser->id && differingPixels (focused, unfocused) > 200;
        })) << "the name box never takes the keyboard";

        ASSERT_TRUE (program.xdotool ({ "type", "--delay", "20", file.getFullPathName().toStdString() }));
        ASSERT_TRUE (pollProgramUntil ([&] { return differingPixels (pixelsOf (box), focused) > 200; }))
            << "the typed path never shows";
        // The first Return picks the typed file, the second confirms it.
        ASSERT_TRUE (program.xdotool ({ "key", "Return" }));
        ASSERT_TRUE (program.xdotool ({ "key", "Return" }));
        ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findWindow (isChooser).has_value(); })) << program.log();
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir scratch;
};
} // namespace

TEST_F (LibraryImportProcessTest, TheDevChordImportsTheTypedFileOnceAndKeepsItsId)
{
    const auto tone = scratch.file ("Dev Tone.wav");
    const auto made = runCommand ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.getFullPathName().toStdString(),
                                    "synth", "2", "sine", "660", "vol", "0.5" });
    ASSERT_EQ (made.exitCode, 0) << made.output;

    ASSERT_TRUE (program.start());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("MediaLibrary") || queryLibrary ("SELECT count(*) FROM media_assets;") == "0"; }))
        << program.log();

    importThroughTheDevChord (*main, tone);
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] MediaLibrary imported media_"); }))
        << program.log();
    program.screenshot ("library-dev-import.png");
    const auto id = queryLibrary ("SELECT id FROM media_assets;");
    ASSERT_TRUE (id.startsWith ("media_")) << id;
    EXPECT_TRUE (program.log().contains ("[status] MediaLibrary imported " + id + " (Dev Tone.wav)")) << program.log();
    EXPECT_EQ (queryLibrary ("SELECT original_source_path FROM media_assets WHERE id = '" + id + "';"), tone.getFullPathName());
    EXPECT_EQ (queryLibrary ("SELECT count(*) FROM media_variants WHERE media_asset_id = '" + id + "';"), "2");

    // The same file again: the same asset, no second row.
    importThroughTheDevChord (*main, tone);
    ASSERT_TRUE (pollProgramUntil ([&] { return linesWith ("[status] MediaLibrary imported " + id + " (Dev Tone.wav)") >= 2; }))
        << program.log();
    EXPECT_EQ (queryLibrary ("SELECT count(*) FROM media_assets;"), "1");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (generousMs), 0) << program.log();
}
