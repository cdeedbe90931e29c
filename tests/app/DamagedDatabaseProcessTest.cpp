// The real program under Xvfb on a JACK dummy server of the test's own,
// started with text where its media library ("media.db") and its Sets
// registry ("sets.db") should be. It tells the operator once about each on
// the status line, with the file and SQLite's reason; the Set list and the
// Library panel say they could not be read instead of offering Save As or
// saying nothing was imported; a file dropped on a pad is refused with
// "media.db" and the reason named. Neither file is replaced, moved or
// repaired: both are byte for byte as they were once the program has quit.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "XWindowProbe.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "library/MediaLibrary.h"
#include "library/views/FileListView.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetsListComponent.h"
#include "sets/SetsRegistry.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/Theme.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/XdndSource.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
class DamagedDatabaseProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });

        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Damaged Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
        ASSERT_TRUE (store.close());
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // The left sidebar on screen (laid out here as the program lays it out).
    static juce::Rectangle<int> sidebarOf (juce::Rectangle<int> main)
    {
        MainLayoutInput input;
        input.bounds = main.withZeroOrigin();
        input.bankCount = 4;
        return layoutMainWindow (input).setListSidebar + main.getPosition();
    }

    // The drawn part of `painted` (its pixels unlike its top-left one),
    // cropped; found on the screen inside `area` when all but a few of its
    // pixels are within a small tolerance there.
    static bool shownOnScreen (const juce::Image& screen, juce::Rectangle<int> area, const juce::Image& painted)
    {
        if (! screen.isValid() || ! painted.isValid())
            return false;
        const juce::Image::BitmapData shot (screen, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData wanted (painted, juce::Image::BitmapData::readOnly);
        const auto background = wanted.getPixelColour (0, 0);
        juce::Rectangle<int> drawn;
        for (int y = 0; y < wanted.height; ++y)
            for (int x = 0; x < wanted.width; ++x)
                if (! coloursClose (wanted.getPixelColour (x, y), background, 8))
                    drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });
        if (drawn.isEmpty())
            return false;
        const int allowed = drawn.getWidth() * drawn.getHeight() / 100;
        area = area.getIntersection ({ 0, 0, shot.width, shot.height });
        for (int top = area.getY(); top + drawn.getHeight() <= area.getBottom(); ++top)
            for (int left = area.getX(); left + drawn.getWidth() <= area.getRight(); ++left)
            {
                int misses = 0;
                for (int y = 0; y < drawn.getHeight() && misses <= allowed; ++y)
                    for (int x = 0; x < drawn.getWidth() && misses <= allowed; ++x)
                        if (! coloursClose (shot.getPixelColour (left + x, top + y),
                                            wanted.getPixelColour (drawn.getX() + x, drawn.getY() + y), 16))
                            ++misses;
                if (misses <= allowed)
                    return true;
            }
        return false;
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir scratch;
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Damaged Show.tarvelo") };
    juce::File mediaDb { app::appDataRoot().getChildFile ("media.db") };
    juce::File setsDb { app::appDataRoot().getChildFile ("sets.db") };
};
} // namespace

TEST_F (DamagedDatabaseProcessTest, TextInPlaceOfBothDatabasesIsToldOnceShownInBothListsAndLeftAsItWas)
{
    ASSERT_TRUE (mediaDb.replaceWithData ("this is not a database\n", 23));
    ASSERT_TRUE (setsDb.replaceWithData ("nor is this one: only some text\n", 32));
    const auto mediaBefore = bytesOf (mediaDb);
    const auto setsBefore = bytesOf (setsDb);
    const auto tone = scratch.file ("Drop Tone.wav");
    ASSERT_TRUE (writeWav (tone, 48000.0, 2, 48000, sine (440.0, 48000.0, 0.5f)));

    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    const juce::ScopedJuceInitialiser_GUI gui;

    // Each file is told on the status line with its path and SQLite's
    // reason, as often as its open failed: once.
    const juce::String mediaNotice ("[status] The Media Library could not be read (file is not a database): \""
                                    + mediaDb.getFullPathName()
                                    + "\" was left as it is; the program goes on without the library.");
    const juce::String setsNotice ("[status] The Set list could not be read (file is not a database): \""
                                   + setsDb.getFullPathName()
                                   + "\" was left as it is; the program goes on without the Set list.");
    const auto log = program.log();
    EXPECT_TRUE (log.contains ("MediaLibrary open failed: Could not open " + mediaDb.getFullPathName()
                               + ": file is not a database")) << log;
    EXPECT_TRUE (log.contains ("SetsRegistry open failed: file is not a database")) << log;
    EXPECT_TRUE (log.contains (mediaNotice)) << log;
    EXPECT_TRUE (log.contains (setsNotice)) << log;
    const auto count = [&log] (const juce::String& text)
    {
        int n = 0;
        for (int at = log.indexOf (text); at >= 0; at = log.indexOf (at + text.length(), text))
            ++n;
        return n;
    };
    EXPECT_EQ (count (mediaNotice), count ("MediaLibrary open failed: "));
    EXPECT_EQ (count (setsNotice), count ("SetsRegistry open failed: "));

    // What the two lists say, painted here from the same kind of files (the
    // same text, under the same names), as the program draws them.
    builtInDarkTheme().makeCurrent();
    TarveloLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const auto bounds = ProgramUnderTest::boundsOf (*main);
    const auto sidebar = sidebarOf (bounds);
    ASSERT_GT (sidebar.getWidth(), 100);
    const auto content = sidebar.withTrimmedTop (31);
    const auto copies = scratch.file ("copies");
    ASSERT_TRUE (copies.createDirectory());
    ASSERT_TRUE (mediaDb.copyFileTo (copies.getChildFile ("media.db")));
    ASSERT_TRUE (setsDb.copyFileTo (copies.getChildFile ("sets.db")));

    SetsRegistry registry;
    ASSERT_FALSE (registry.open (copies.getChildFile ("sets.db")));
    SetsListComponent setsList;
    reportSetsRegistryOpenFailure (registry, setsList, {});
    setsList.rowsProvider = [] { return std::vector<SetsListComponent::Row> {}; };
    setsList.refresh();
    setsList.setSize (content.getWidth(), content.getHeight());
    EXPECT_EQ (setsList.emptyText(), "The Set list could not be read.\n\nsets.db: file is not a database");
    const auto setsPainted = paintComponent (setsList, currentTheme().panelBackground);

    MediaLibrary library;
    ASSERT_FALSE (library.open (copies));
    library_widget_detail::FileListView fileList;
    fileList.setLibrary (&library);
    fileList.rebuild();
    // As tall as its viewport would make it (a rebuild without one makes it 1 px).
    fileList.setSize (content.getWidth() - 16, 160);
    EXPECT_EQ (fileList.emptyText(), "The Media Library could not be read.\nmedia.db: file is not a database");
    const auto libraryPainted = paintComponent (fileList, currentTheme().panelBackground);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    savePicture (setsPainted, "app", "damaged-db-sets-list-expected");
    savePicture (libraryPainted, "app", "damaged-db-library-list-expected");

    const auto screenNow = [&] (const juce::String& name)
    { return juce::ImageFileFormat::loadFrom (program.screenshot (name)); };
    // The Sets tab shows first.
    EXPECT_TRUE (pollProgramUntil ([&] { return shownOnScreen (screenNow ("damaged-db-sets-tab.png"), content, setsPainted); }))
        << "the Set list does not say it could not be read";

    // The LIBRARY tab: the right half of the tab strip, left of the collapse button.
    const int tabWidth = (sidebar.getWidth() - 28 - 16) / 2;
    ASSERT_TRUE (program.click ({ sidebar.getX() + 8 + tabWidth + tabWidth / 2, sidebar.getY() + 15 }));
    EXPECT_TRUE (pollProgramUntil ([&] { return shownOnScreen (screenNow ("damaged-db-library-tab.png"), content, libraryPainted); }))
        << "the Library panel does not say it could not be read";

    // A file dropped on a pad: refused, naming the file and the reason.
    XdndSource source (program.displayName());
    ASSERT_TRUE (source.isOpen());
    const auto pad5 = padCentre (bounds, 5, 1);
    ASSERT_TRUE (source.dropFiles (main->id, pad5.x, pad5.y, { tone.getFullPathName().toStdString() }))
        << source.lastError() << "\n" << program.log();
    const juce::String refusal ("[status] Cue Pad import canceled: Media Library assignment state could not be read ("
                                + mediaDb.getFullPathName() + ": file is not a database).");
    EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains (refusal); })) << program.log();
    program.screenshot ("damaged-db-pad-drop-refused.png");

    // Quit as the operator does; neither file was touched.
    ASSERT_TRUE (sendDeleteWindow (program.displayName(), main->id));
    const auto question = waitForWindowTitled (program.displayName(), (int) program.process().pid(), "Close Tarvelo?");
    ASSERT_TRUE (question.has_value()) << program.log();
    ASSERT_TRUE (answerQuestion (program.displayName(), (int) program.process().pid(), *question, closeTarveloQuestion(), 0))
        << program.log();
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    EXPECT_TRUE (bytesOf (mediaDb) == mediaBefore) << "media.db was changed";
    EXPECT_TRUE (bytesOf (setsDb) == setsBefore) << "sets.db was changed";
    for (const auto* side : { "media.db-wal", "media.db-shm", "sets.db-wal", "sets.db-shm" })
        EXPECT_FALSE (app::appDataRoot().getChildFile (side).exists()) << side;
    EXPECT_EQ (app::appDataRoot().findChildFiles (juce::File::findFilesAndDirectories, false, "*.damaged-*").size(), 0)
        << "nothing is moved aside";
}
