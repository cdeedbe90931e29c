// The real program under Xvfb on a JACK dummy server of the test's own: a
// Set with one pad. With the Set's Settings window open (auto-save waits),
// the operator renames the pad in the cue pad editor, then File, "Export
// set...", "Save & Export", "Include Media Files", and types the package's
// path into the program's chooser. The package passes unzip -t and its own sha256sum -c,
// lists its entries in order, its manifest keys in order; the packaged Set
// passes quick_check, holds the new name and no "session.layout"; the Set
// records "set.exported". An export typed as "Show" beside an existing
// "Show.tarvelopkg" asks before replacing it: Cancel keeps its bytes,
// Replace puts the new package there.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetsListComponent.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/CartEditorComponent.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

juce::Rectangle<int> exportSetListOnScreen (juce::Rectangle<int> mainWindow)
{
    MainLayoutInput input;
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = 4;
    return layoutMainWindow (input).setListSidebar + mainWindow.getPosition();
}

// A fresh profile on a JACK server of the test's own, the program's
// questions answered from this process's GUI session, a one-second tone and
// the profile's "exports" folder.
class SetPackageExportProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "unzip", "jq", "sha256sum" });
            ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        // The questions are answered by laying them out here.
        ASSERT_TRUE (ensureDialogAnsweringSession());
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        ASSERT_TRUE (writeWav (padFile, deviceRate, 2, (juce::int64) deviceRate, sine (220.0, deviceRate, 0.5f)));
        ASSERT_TRUE (exports.createDirectory());
    }

    // A listed Set whose first pad, `padName`, plays the tone.
    juce::File writeShow (const juce::String& setName, const juce::String& padName)
    {
        return writeListedSet (setName, [&] (SetModel& model)
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = padName;
            cart.filePath = padFile.getFullPathName();
        });
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir media;
    const juce::File padFile = media.file ("kick.wav");
    const juce::File exports = app::appDataRoot().getChildFile ("exports");
};

} // namespace

TEST_F (SetPackageExportProcessTest, RenamedPadIsInThePackageExportedFromTheFileMenu)
{
    const auto setFile = writeShow ("Export Show", "Pad A");
    ASSERT_TRUE (setFile.existsAsFile());
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.setMeta ("session.layout", "{\"panels\":4}"));
    }
    const auto package = exports.getChildFile ("Export Show.tarvelopkg");

    const auto opened = program.startOnSet (setFile);
    ASSERT_TRUE (opened.has_value());
    const auto window = *opened;
    const auto pid = program.process().pid();
    const auto& display = program.displayName();

    // The open Set's Settings window (its row's gear in the Sets list),
    // moved to the right, clear of the pads: while it is open the Set is
    // not written behind the operator's back, so the rename stays unsaved.
    const auto list = exportSetListOnScreen (window);
    const juce::Point<int> gear (list.getRight() - 18,
                                 list.getY() + 31 + SetsListComponent::topInset + SetsListComponent::rowHeight / 2);
    const auto isSetSettings = [] (const TopLevelWindow& w) { return juce::String (w.name).startsWith ("Set Settings"); };
    std::optional<TopLevelWindow> setSettings;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if ((setSettings = program.findWindow (isSetSettings)))
            return true;
        program.click (gear);
        return false;
    })) << program.log();
    ASSERT_TRUE (program.xdotool ({ "windowmove", std::to_string (setSettings->id), "1300", "100" }));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        setSettings = program.findWindow (isSetSettings);
        return setSettings.has_value() && setSettings->x >= 1280;
    })) << program.log();

    // The pad renamed in the cue pad editor (Alt+click) and its Save pressed.
    const auto editor = program.openCueEditor (padCentre (window, 0, 4), "alt");
    ASSERT_TRUE (editor.has_value()) << program.log();
    CartEditorContext context;
    context.cart.name = "Pad A";
    context.cart.filePath = padFile.getFullPathName();
    context.mediaDurationMs = 1000;
    CartEditorComponent layout (context);
    auto* appearance = dynamic_cast<AppearanceCuePage*> (layout.getPage (0));
    ASSERT_NE (appearance, nullptr);
    const juce::Point<int> editorOrigin (editor->x, editor->y);
    const auto nameField = layout.getLocalArea (&appearance->getNameEditor(), appearance->getNameEditor().getLocalBounds());
    ASSERT_TRUE (program.click (editorOrigin + nameField.getCentre()));
    ASSERT_TRUE (program.xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "30", "Kick Renamed" }));
    ASSERT_TRUE (program.click (editorOrigin + layout.getSaveButton().getBounds().getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return ! program.findCueEditor().has_value();
    }, 30000)) << program.log();

    EXPECT_EQ (querySqlite (setFile, "SELECT name FROM carts WHERE slot = 0;"), "Pad A");

    ASSERT_TRUE (chooseFromFileMenu (display, pid, window, "Export set...")) << program.log();

    // The rename is unsaved: the export asks before it reads the file, and
    // "Save & Export" writes it first.
    auto question = waitForWindowTitled (display, pid, "Save before export?");
    ASSERT_TRUE (question.has_value()) << program.log();
    program.screenshot ("set-export-save-first.png");
    const QuestionDialog saveFirst { CustomConfirmDialog::warning, "Save before export?",
                                     "This Set has unsaved changes.\n\nThe export reads the on-disk .tarvelo file, so "
                                     "unsaved edits won't be included unless you save first.",
                                     { { "Save & Export", {} }, { "Export Anyway", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *question, saveFirst, 0)) << program.log();
    question = waitForWindowTitled (display, pid, "Export Set Package");
    ASSERT_TRUE (question.has_value()) << program.log();
    const auto mode = exportSetPackageQuestion();
    ASSERT_TRUE (answerQuestion (display, pid, *question, mode, 1)) << program.log();

    // The path typed into the program's chooser: the name box clicked,
    // emptied, the path typed; the first Return goes to the folder, the
    // second takes the name.
    const auto chooser = waitForWindowTitled (display, pid, "Export Set Package (with media)");
    ASSERT_TRUE (chooser.has_value()) << program.log();
    ASSERT_TRUE (program.typeIntoChooser (*chooser, package));
    // The export closed the Set Settings window as it started.
    EXPECT_TRUE (pollProgramUntil ([&] { return ! program.findWindow (isSetSettings).has_value(); })) << program.log();

    const auto done = waitForWindowTitled (display, pid, "Export Complete");
    ASSERT_TRUE (done.has_value()) << program.log();
    program.screenshot ("set-export-complete.png");
    EXPECT_TRUE (program.log().contains ("[status] Exported Export Show.tarvelopkg"
                                         + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 1 media"))))
        << program.log();
    EXPECT_TRUE (program.log().contains ("[package.perf] op=set_export phase=worker_package_write"));
    const QuestionDialog complete { CustomConfirmDialog::information, "Export Complete",
                                    "Set Package written to:\n" + package.getFullPathName()
                                        + "\n\nMedia: 1 files included",
                                    { { "OK", {} } } };
    EXPECT_TRUE (answerQuestion (display, pid, *done, complete, 0)) << program.log();

    // The package, as the tools outside see it.
    const auto folder = package.getParentDirectory();
    const auto quoted = "\"" + package.getFileName().toStdString() + "\"";
    EXPECT_TRUE (shellOutput ("unzip -t " + quoted, folder).contains ("No errors detected"))
        << shellOutput ("unzip -t " + quoted, folder);
    const auto entries = juce::StringArray::fromLines (shellOutput ("unzip -Z1 " + quoted, folder));
    ASSERT_EQ (entries.size(), 6) << entries.joinIntoString ("\n");
    EXPECT_EQ (entries[0], "set-data/set.tarvelo");
    EXPECT_EQ (entries[1], "tarvelo-set.json");
    EXPECT_EQ (entries[2], "manifest.json");
    EXPECT_EQ (entries[3], "media/media-manifest.json");
    EXPECT_TRUE (entries[4].startsWith ("media/assets/") && entries[4].endsWith ("kick.wav")) << entries[4];
    EXPECT_EQ (entries[5], "checksums/files.sha256");
    EXPECT_EQ (shellOutput ("mkdir -p x && cd x && unzip -q ../" + quoted + " && sha256sum -c --quiet checksums/files.sha256 && echo verified",
                            folder),
               "verified");
    EXPECT_EQ (shellOutput ("jq -c keys_unsorted x/manifest.json", folder),
               "[\"package_id\",\"package_type\",\"package_format_version\",\"source_stable_set_id\",\"content_fingerprint\","
               "\"exported_at\",\"export_mode\",\"media_included\",\"media_count\",\"missing_media_count\",\"files\"]");
    EXPECT_EQ (shellOutput ("jq -c '[.export_mode,.media_included,.media_count,.missing_media_count]' x/manifest.json", folder),
               "[\"portable_with_media\",true,1,0]");

    const auto packaged = folder.getChildFile ("x/set-data/set.tarvelo");
    EXPECT_EQ (querySqlite (packaged, "PRAGMA quick_check;"), "ok");
    EXPECT_EQ (querySqlite (packaged, "SELECT name FROM carts WHERE slot = 0;"), "Kick Renamed");
    EXPECT_EQ (querySqlite (packaged, "SELECT count(*) FROM meta WHERE key = 'session.layout';"), "0");
    EXPECT_EQ (querySqlite (setFile, "SELECT event_message FROM set_history_logs WHERE event_type = 'set.exported';"),
               "Export Show.tarvelopkg");
    // Nothing of the export is left behind.
    EXPECT_EQ (shellOutput ("ls -a", folder).contains (".tmp-"), false);
    EXPECT_TRUE (app::stagingRoot (app::appDataRoot()).findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

// The operator's chooser confirmed "Show", not "Show.tarvelopkg", which the
// export then writes: beside an existing "Show.tarvelopkg" the program asks
// "Replace File?" naming it. Cancel leaves the old file byte for byte and
// writes nothing beside it; Replace puts the new package in its place.
TEST_F (SetPackageExportProcessTest, AnExportTypedWithoutItsExtensionAsksBeforeReplacingThePackage)
{
    const auto setFile = writeShow ("Show", "Kick");
    ASSERT_TRUE (setFile.existsAsFile());
    const auto existing = exports.getChildFile ("Show.tarvelopkg");
    ASSERT_TRUE (existing.replaceWithText ("last week's package, which the operator keeps"));
    const auto sha256 = [] (const juce::File& file)
    {
        return juce::String (runCommand ({ "sha256sum", file.getFullPathName().toStdString() }).output)
            .upToFirstOccurrenceOf (" ", false, false);
    };
    const auto before = sha256 (existing);

    const auto opened = program.startOnSet (setFile);
    ASSERT_TRUE (opened.has_value());
    const auto window = *opened;
    const auto pid = program.process().pid();
    const auto& display = program.displayName();
    const auto mode = exportSetPackageQuestion();
    const QuestionDialog replaceFile { CustomConfirmDialog::warning, "Replace File?",
                                       "\"Show.tarvelopkg\" already exists in " + exports.getFullPathName()
                                           + ".\n\nReplacing it throws away what it holds.",
                                       { { "Replace", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } } };
    // File, "Export set...", "Metadata Only", "Show" typed into the chooser,
    // then the answer to "Replace File?".
    const auto exportAs = [&] (int replaceAnswer, const char* picture)
    {
        ASSERT_TRUE (chooseFromFileMenu (display, pid, window, "Export set...")) << program.log();
        const auto question = waitForWindowTitled (display, pid, "Export Set Package");
        ASSERT_TRUE (question.has_value()) << program.log();
        ASSERT_TRUE (answerQuestion (display, pid, *question, mode, 0)) << program.log();
        const auto chooser = waitForWindowTitled (display, pid, "Export Set Package");
        ASSERT_TRUE (chooser.has_value()) << program.log();
        ASSERT_TRUE (program.typeIntoChooser (*chooser, exports.getChildFile ("Show")));
        const auto asked = waitForWindowTitled (display, pid, "Replace File?");
        ASSERT_TRUE (asked.has_value()) << program.log() << describeWindows (display, pid);
        program.screenshot (picture);
        ASSERT_TRUE (answerQuestion (display, pid, *asked, replaceFile, replaceAnswer)) << program.log();
    };

    exportAs (1, "set-export-replace-file-question.png");
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Export canceled"); })) << program.log();
    EXPECT_EQ (sha256 (existing), before);
    EXPECT_EQ (shellOutput ("ls -A", exports), "Show.tarvelopkg");
    EXPECT_FALSE (program.log().contains ("PackageOperation begin id=")) << program.log();

    exportAs (0, "set-export-replace-file-replaced.png");
    const auto done = waitForWindowTitled (display, pid, "Export Complete");
    ASSERT_TRUE (done.has_value()) << program.log();
    const QuestionDialog complete { CustomConfirmDialog::information, "Export Complete",
                                    "Set Package written to:\n" + existing.getFullPathName(), { { "OK", {} } } };
    EXPECT_TRUE (answerQuestion (display, pid, *done, complete, 0)) << program.log();
    EXPECT_NE (sha256 (existing), before);
    EXPECT_TRUE (shellOutput ("unzip -Z1 Show.tarvelopkg", exports).contains ("set-data/set.tarvelo"))
        << shellOutput ("unzip -Z1 Show.tarvelopkg", exports);
    EXPECT_EQ (shellOutput ("ls -A", exports), "Show.tarvelopkg");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
