// The real program under Xvfb on a JACK dummy server of the test's own: the
// operator opens the sidebar's LIBRARY tab and drops two WAVs and a folder
// of two from a file manager (the test's own XDND source). Four rows with
// "WAV" badges and durations appear, "media.db" holds a library folder named
// after the dropped folder; typing part of a title filters the list; a row
// dragged with the mouse onto an empty pad names the pad, the Set file holds
// the asset's id, and a click on the pad plays the row's tone. The header's
// add menu, "Add files to the Media Library...", opens the framework's own
// file chooser (there is no desktop dialog here): a path typed into it and a
// pick from its list import the file, listed in the panel and in "media.db".
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/TarveloLookAndFeel.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/XdndSource.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class LibraryPanelProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "sox" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });

        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Library Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }

    // A stereo tone made by sox.
    juce::File soxTone (const juce::File& file, int hz, int seconds)
    {
        const auto r = runCommand ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName().toStdString(),
                                     "synth", std::to_string (seconds), "sine", std::to_string (hz), "vol", "0.5" });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return file;
    }

    juce::String query (const juce::String& sql) const { return querySqlite (setFile, sql); }
    juce::String queryLibrary (const juce::String& sql) const
    {
        return querySqlite (app::appDataRoot().getChildFile ("media.db"), sql);
    }

    // The left sidebar on screen, and the panel's parts inside it (the
    // panel sits below the sidebar's 31-px tab strip).
    static juce::Rectangle<int> sidebarOf (juce::Rectangle<int> main)
    {
        MainLayoutInput input;
        input.bounds = main.withZeroOrigin();
        input.bankCount = 4;
        return layoutMainWindow (input).setListSidebar + main.getPosition();
    }
    // Panel y of the file list's first row for a folder list of `folderRows`
    // rows (header 6 + 24, folders, 4 + 2 gap, search 28, 3 + 8 gap).
    static int fileListTop (int folderRows) { return 31 + 30 + 24 * folderRows + 6 + 28 + 11; }
    static int searchBoxMiddle (int folderRows) { return 31 + 30 + 24 * folderRows + 6 + 14; }

    // How many of the file list's first six rows show a blue "WAV" badge,
    // below a folder list of `folderRows` rows. A row counts when its
    // 24-pixel strip holds most of a badge's 18 x 12 fill (the text covers
    // the rest), so a pixel or two of layout offset does not hide it.
    int badgeRowsShown (juce::Rectangle<int> sidebar, int folderRows) const
    {
        const auto shot = juce::ImageFileFormat::loadFrom (program.screenshot ("library-panel-rows.png"));
        if (! shot.isValid())
            return -1;
        int badges = 0;
        for (int row = 0; row < 6; ++row)
        {
            const int top = sidebar.getY() + fileListTop (folderRows) + 24 * row;
            int fill = 0;
            for (int y = top; y < top + 24; ++y)
                for (int x = sidebar.getX() + 8; x < sidebar.getX() + 8 + 36; ++x)
                {
                    const auto c = shot.getPixelAt (x, y);
                    fill += std::abs ((int) c.getRed() - 0x2e) < 8 && std::abs ((int) c.getGreen() - 0x5e) < 8
                            && std::abs ((int) c.getBlue() - 0x8a) < 8;
                }
            badges += fill >= 100 ? 1 : 0;
        }
        return badges;
    }

    // Where the framework's own file chooser, open on screen as `chooser`,
    // has its path box and its list's first two rows, laid out here as the
    // framework lays it out under the program's look and feel: a 1-px window
    // border; the header text (the title, two line breaks) and 10 px above
    // the browser, 46 px of buttons below it; in the browser, 20 px margins
    // at the sides and 5 at the ends, the 22-px path box beside a 50-px
    // button (6 px apart), the 22-px name box at the foot, and the list
    // between them 10 px from each, with rows 22 px high.
    struct ChooserSpots
    {
        juce::Rectangle<int> pathBox, firstRow, secondRow;
    };
    static ChooserSpots chooserSpotsOf (const TopLevelWindow& chooser, const juce::String& title)
    {
        TarveloLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::TextLayout header;
        auto content = juce::Rectangle<int> (chooser.x, chooser.y, chooser.width, chooser.height).reduced (1);
        header.createLayout (lookAndFeel.createFileChooserHeaderText (title, {}), (float) content.getWidth() - 12.0f);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        content.removeFromTop (juce::roundToInt (header.getHeight()) + 10);
        auto browser = content.removeFromTop (content.getHeight() - 26 - 20).reduced (20, 5);
        ChooserSpots spots;
        spots.pathBox = browser.removeFromTop (22).withTrimmedRight (50 + 6);
        browser.removeFromBottom (22);
        const auto list = browser.reduced (0, 10);
        spots.firstRow = list.withHeight (22).reduced (3);
        spots.secondRow = list.withHeight (22).translated (0, 22).reduced (3);
        return spots;
    }

    // The screen's pixels in `area` now.
    juce::Image pixelsOf (juce::Rectangle<int> area) const
    {
        const auto shot = juce::ImageFileFormat::loadFrom (program.screenshot ("library-panel-chooser.png"));
        return shot.isValid() ? shot.getClippedImage (area).createCopy() : juce::Image();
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
    unsigned long focusedWindow() const
    {
        const auto answer = runCommand ({ "xdotool", "getwindowfocus" });
        return answer.exitCode == 0 ? (unsigned long) juce::String (answer.output).trim().getLargeIntValue() : 0;
    }

    bool drag (juce::Point<int> from, juce::Point<int> to) const
    {
        if (! program.moveThen (from, { "mousedown", "1" }))
            return false;
        // 4 px first (the list's threshold), then on to the target in steps.
        for (int step = 0; step <= 10; ++step)
        {
            const auto p = step == 0 ? from + juce::Point<int> (5, 0) : from + (to - from) * step / 10;
            if (! program.moveThen (p, {}))
                return false;
        }
        return program.xdotool ({ "mouseup", "1" });
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir scratch;
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Library Show.tarvelo") };
};
} // namespace

TEST_F (LibraryPanelProcessTest, DroppedMediaIsListedFilteredAndDraggedOntoAPadThatPlaysIt)
{
    const auto alpha = soxTone (scratch.file ("Alpha Tone.wav"), 660, 3);
    const auto beta = soxTone (scratch.file ("Beta Tone.wav"), 440, 2);
    const auto folder = scratch.file ("Show Beds");
    ASSERT_TRUE (folder.createDirectory());
    soxTone (folder.getChildFile ("Bed One.wav"), 330, 2);
    soxTone (folder.getChildFile ("Bed Two.wav"), 550, 2);

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    const auto bounds = ProgramUnderTest::boundsOf (*main);
    const auto sidebar = sidebarOf (bounds);
    ASSERT_GT (sidebar.getWidth(), 100);
    // The LIBRARY tab: the right half of the tab strip, left of the collapse button.
    const int tabWidth = (sidebar.getWidth() - 28 - 16) / 2;
    ASSERT_TRUE (program.click ({ sidebar.getX() + 8 + tabWidth + tabWidth / 2, sidebar.getY() + 15 }));
    program.screenshot ("library-panel-empty.png");

    XdndSource source (program.displayName());
    ASSERT_TRUE (source.isOpen());
    const juce::Point<int> dropPoint (sidebar.getX() + sidebar.getWidth() / 2, sidebar.getY() + fileListTop (1) + 60);
    ASSERT_TRUE (source.dropFiles (main->id, dropPoint.x, dropPoint.y,
                                   { alpha.getFullPathName().toStdString(), beta.getFullPathName().toStdString(),
                                     folder.getFullPathName().toStdString() }))
        << source.lastError() << "\n" << program.log();

    ASSERT_TRUE (pollProgramUntil ([&] { return queryLibrary ("SELECT count(*) FROM media_assets;") == "4"; }))
        << queryLibrary ("SELECT count(*) FROM media_assets;") << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] {
        return queryLibrary ("SELECT group_concat(folder_name) FROM library_folders;") == "Show Beds"
            && queryLibrary ("SELECT count(*) FROM library_folder_members;") == "2";
    })) << queryLibrary ("SELECT folder_name FROM library_folders;") << "\n" << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Library drop:"); })) << program.log();

    // Four rows, each with its blue "WAV" badge, below a folder list of two rows.
    const auto rowsShown = [&] (int expectedRows) { return badgeRowsShown (sidebar, 2) == expectedRows; };
    EXPECT_TRUE (pollProgramUntil ([&] { return rowsShown (4); })) << program.log();

    // Typing part of a title filters the list to that row.
    ASSERT_TRUE (program.click ({ sidebar.getX() + 60, sidebar.getY() + searchBoxMiddle (2) }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "30", "lpha" }));
    EXPECT_TRUE (pollProgramUntil ([&] { return rowsShown (1); })) << program.log();
    program.screenshot ("library-panel-filtered.png");

    // The one row left, dragged onto empty pad 3.
    const juce::Point<int> row0 (sidebar.getX() + 80, sidebar.getY() + fileListTop (2) + 12);
    const auto pad3 = padCentre (bounds, 3, 1);
    ASSERT_TRUE (drag (row0, pad3));
    const auto alphaId = queryLibrary ("SELECT id FROM media_assets WHERE original_source_path = '" + alpha.getFullPathName() + "';");
    ASSERT_TRUE (alphaId.isNotEmpty());
    ASSERT_TRUE (pollProgramUntil ([&] { return query ("SELECT media_asset_id FROM carts WHERE slot = 3;") == alphaId; }))
        << query ("SELECT slot, name, media_asset_id FROM carts;") << "\n" << program.log();
    EXPECT_EQ (query ("SELECT name FROM carts WHERE slot = 3;"), "Alpha Tone");
    program.screenshot ("library-panel-pad-filled.png");

    // A click on the pad plays the tone.
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[preload] full installed"); })) << program.log();
    JackRecorder recorder ("library-recorder", 1, 20.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();
    ASSERT_TRUE (program.click (pad3));
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= (size_t) deviceRate && peakOf (recorder.channel (0)) > 0.3; }))
        << program.log();
    // The pitch is read from a window after the onset: record past it.
    const auto heard = recorder.recordedFrames();
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= heard + 12000; }));
    recorder.stopRecording();
    EXPECT_NEAR (frequencyAfterOnset (recorder.channel (0), deviceRate), 660.0, 30.0);

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (generousMs), 0) << program.log();
}

TEST_F (LibraryPanelProcessTest, AddFilesFromTheHeaderMenuImportsTheFilePickedInTheFrameworksChooser)
{
    const auto picked = scratch.file ("Picked");
    ASSERT_TRUE (picked.createDirectory());
    const auto tone = soxTone (picked.getChildFile ("Chooser Tone.wav"), 440, 2);
    // The chooser opens in the Music folder: an empty one, so the list shows
    // when it has moved to the typed folder.
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    ASSERT_TRUE (music.createDirectory());
    ASSERT_EQ (music.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << music.getFullPathName();

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    const auto sidebar = sidebarOf (ProgramUnderTest::boundsOf (*main));
    const int tabWidth = (sidebar.getWidth() - 28 - 16) / 2;
    ASSERT_TRUE (program.click ({ sidebar.getX() + 8 + tabWidth + tabWidth / 2, sidebar.getY() + 15 }));

    // The header's add button (the plus left of the new-folder button),
    // then the menu's first item.
    ASSERT_TRUE (program.click ({ sidebar.getRight() - 39, sidebar.getY() + 31 + 16 }));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.findWindow ([&] (const TopLevelWindow& w) { return w.id != main->id; }).has_value(); }))
        << program.log();
    ASSERT_TRUE (program.xdotool ({ "key", "--delay", "60", "Down", "Return" }));
    const juce::String title ("Add files to the Media Library");
    const auto chooser = program.waitForWindow ([&] (const TopLevelWindow& w) { return w.name == title.toStdString(); });
    ASSERT_TRUE (chooser.has_value()) << program.log();
    const auto spots = chooserSpotsOf (*chooser, title);
    ASSERT_FALSE (spots.pathBox.isEmpty());
    ASSERT_FALSE (spots.firstRow.isEmpty());

    // The file name box takes no typing while several files may be picked:
    // the path goes into the path box at the top, which moves the list to
    // the file's folder.
    juce::Image previous;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto now = pixelsOf (spots.pathBox);
        const bool settled = isDrawn (now) && test::samePixels (now, previous);
        previous = now;
        return settled;
    })) << "the chooser's path box is never drawn";
    ASSERT_FALSE (isDrawn (pixelsOf (spots.firstRow))) << "the Music folder's list is not empty";
    ASSERT_TRUE (program.click (spots.pathBox.getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return focusedWindow() == chooser->id; })) << "focus on " << focusedWindow();
    ASSERT_TRUE (program.xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "20", tone.getFullPathName().toStdString() }));
    ASSERT_TRUE (program.xdotool ({ "key", "Return" }));

    // The folder's one file, alone in the list: picked, then Return opens it.
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto now = pixelsOf (spots.firstRow);
        const bool settled = isDrawn (now) && test::samePixels (now, previous) && ! isDrawn (pixelsOf (spots.secondRow));
        previous = now;
        return settled;
    })) << "the list never shows the typed folder's file\n" << program.log();
    ASSERT_TRUE (program.click (spots.firstRow.getCentre()));
    ASSERT_TRUE (program.xdotool ({ "key", "Return" }));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findWindow ([&] (const TopLevelWindow& w) { return w.id == chooser->id; }).has_value(); }))
        << program.log();

    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return queryLibrary ("SELECT count(*) FROM media_assets WHERE original_source_path = '" + tone.getFullPathName() + "';") == "1";
    })) << queryLibrary ("SELECT original_source_path FROM media_assets;") << "\n" << program.log();
    EXPECT_EQ (queryLibrary ("SELECT count(*) FROM media_assets;"), "1");
    EXPECT_TRUE (pollProgramUntil ([&] { return badgeRowsShown (sidebar, 1) == 1; })) << program.log();
    program.screenshot ("library-panel-added-through-chooser.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (generousMs), 0) << program.log();
}
