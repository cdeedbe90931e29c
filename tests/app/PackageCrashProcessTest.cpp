// The real program under Xvfb on a JACK dummy server of the test's own,
// killed (SIGKILL) while a package operation writes a large file: a Set
// export writing its package beside the destination, and a Bank package
// import writing its media into the media cache. The kill waits for the
// condition it needs, the operation's ".partial" file existing and growing,
// never for a time. The program started again on the same home sweeps what
// the crash left: no ".partial" file stays anywhere under the profile or
// beside the destination, no journal record stays, and the dialog it shows
// (picture, and its text as the program logs it) names every file it
// removed.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SetModel.h"
#include "packages/BankPackage.h"
#include "packages/SetPackageExport.h"

#include "support/GuiSession.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// A WAV of white noise as large as a long show file (about 150 MB): large
// enough that writing it takes many of the test's looks at the disk.
bool writeLargeNoise (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return runCommand ({ "sox", "-n", "-r", "96000", "-c", "2", "-b", "32", file.getFullPathName().toStdString(), "synth",
                         "200", "whitenoise", "vol", "0.5" }, true, programWaitMs)
               .exitCode
           == 0;
}

// Every ".partial" file under the folders, with its size.
std::map<juce::String, juce::int64> partialFilesUnder (const std::vector<juce::File>& folders)
{
    std::map<juce::String, juce::int64> found;
    for (const auto& folder : folders)
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.partial"))
            found[file.getFullPathName()] = file.getSize();
    return found;
}

// The ".partial" file under the folders once it exists and has grown since
// an earlier look: the program is writing it at this very moment.
juce::File waitForGrowingPartial (const std::vector<juce::File>& folders)
{
    std::map<juce::String, juce::int64> seen;
    juce::File growing;
    pollProgramUntil ([&]
    {
        for (const auto& [path, size] : partialFilesUnder (folders))
        {
            const auto earlier = seen.find (path);
            if (earlier != seen.end() && earlier->second > 0 && size > earlier->second)
            {
                growing = juce::File (path);
                return true;
            }
            seen[path] = size;
        }
        return false;
    });
    return growing;
}

class PackageCrashProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sox" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (ensureDialogAnsweringSession());
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        ASSERT_TRUE (writeLargeNoise (bigMedia));
    }

    // The program killed while it writes `partial`, then started again on
    // the same home: the sweep's dialog names `partial` and nothing of the
    // operation stays. What the dialog said, as the program logged it.
    juce::String killThenRestartAndCheck (const juce::File& partial, const std::vector<juce::File>& besideDestination)
    {
        const auto journalFolder = app::appDataRoot().getChildFile ("package-operations");
        EXPECT_EQ (journalFolder.getNumberOfChildFiles (juce::File::findFiles, "*.json"), 1) << program.log();
        if (! program.process().signal (SIGKILL) || program.process().wait (programWaitMs) != 128 + SIGKILL)
        {
            ADD_FAILURE() << "the program was not killed";
            return {};
        }
        if (! partial.existsAsFile())
        {
            ADD_FAILURE() << "the kill came after the file was finished";
            return {};
        }
        const auto crashedLog = program.log();

        const auto title = juce::String ("Unfinished package operation cleaned up");
        if (! program.start() || ! program.waitForMainWindow().has_value())
        {
            ADD_FAILURE() << "no main window after the restart\n" << program.log();
            return {};
        }
        const auto dialog = program.waitForWindow ([&] (const TopLevelWindow& w) { return w.name == title.toStdString(); });
        if (! dialog.has_value())
        {
            ADD_FAILURE() << "no \"" << title << "\" dialog\n" << program.log().substring (crashedLog.length());
            return {};
        }
        program.screenshot (juce::String ("package-crash-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()
                            + ".png");
        const auto logged = program.log();
        const auto said = logged.fromFirstOccurrenceOf ("[message-box] " + title + ": ", false, false)
                              .upToFirstOccurrenceOf ("\n", false, false)
                              .trim();
        EXPECT_TRUE (said.contains (partial.getFullPathName())) << said << "\n" << logged;
        EXPECT_TRUE (said.endsWith ("No other file was changed.")) << said;
        EXPECT_TRUE (logged.contains ("PackageOperationJournal sweep: unfinished=1 cleaned=")) << logged;

        EXPECT_FALSE (partial.exists());
        auto folders = besideDestination;
        folders.push_back (app::appDataRoot());
        EXPECT_TRUE (partialFilesUnder (folders).empty());
        EXPECT_EQ (journalFolder.getNumberOfChildFiles (juce::File::findFiles, "*.json"), 0);

        program.process().signal (SIGTERM);
        EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
        return said;
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir studio;
    juce::File bigMedia { studio.file ("long-bed.wav") };
};
} // namespace

// File, "Export set...", "Include Media Files", the package's path typed into
// the chooser; killed while the package grows under its temporary name
// beside the destination.
TEST_F (PackageCrashProcessTest, AnExportKilledWhileWritingLeavesNothingAfterTheNextStart)
{
    const auto set = writeListedSet ("Long Show", [&] (SetModel& model)
    {
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Long bed";
        cart.filePath = bigMedia.getFullPathName();
    });
    ASSERT_TRUE (set.existsAsFile());
    const auto exports = studio.file ("exports");
    ASSERT_TRUE (exports.createDirectory());

    const auto opened = program.startOnSet (set);
    ASSERT_TRUE (opened.has_value());
    const auto pid = program.process().pid();
    const auto& display = program.displayName();
    ASSERT_TRUE (chooseFromFileMenu (display, pid, *opened, "Export set...")) << program.log();
    const auto question = waitForWindowTitled (display, pid, "Export Set Package");
    ASSERT_TRUE (question.has_value()) << program.log();
    const QuestionDialog mode { CustomConfirmDialog::information, "Export Set Package", "Metadata Only packages",
                                { { "Metadata Only", {} }, { "Include Media Files", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *question, mode, 1)) << program.log();
    const auto chooser = waitForWindowTitled (display, pid, "Export Set Package (with media)");
    ASSERT_TRUE (chooser.has_value()) << program.log();
    ASSERT_TRUE (program.typeIntoChooser (*chooser, exports.getChildFile ("Long Show.tarvelopkg")));

    const auto partial = waitForGrowingPartial ({ exports });
    ASSERT_TRUE (partial.existsAsFile()) << program.log();
    EXPECT_TRUE (partial.getFileName().startsWith ("Long Show.tarvelopkg.tmp-")) << partial.getFullPathName();
    const auto said = killThenRestartAndCheck (partial, { exports });
    // The export's copy of the Set under the staging folder went too, and
    // is named.
    EXPECT_TRUE (said.contains (app::stagingRoot (app::appDataRoot()).getChildFile ("set-export-").getFullPathName()))
        << said;
    EXPECT_EQ (shellOutput ("ls -A", exports), "");
    EXPECT_TRUE (app::stagingRoot (app::appDataRoot()).findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

// File, "Import bank...", the package's path typed into the chooser, the
// preview's "Import"; killed while the media file grows under its temporary
// name in the media cache.
TEST_F (PackageCrashProcessTest, AnImportKilledWhileExtractingLeavesNothingAfterTheNextStart)
{
    const auto package = studio.file ("exchange/Long Beds.tarvelobankpkg");
    {
        package.getParentDirectory().createDirectory();
        BankPackage::ExportRequest request;
        request.destination = package;
        request.temporaryPackage = SetPackage::makeExportTemporaries (package, {}, "op").temporaryPackage;
        request.bank.name = "Long Beds";
        request.bank.stableBankId = "stable-long-beds";
        Cart cart;
        cart.name = "Long bed";
        cart.filePath = bigMedia.getFullPathName();
        request.carts.push_back (cart);
        request.options.includeMedia = true;
        BankPackage::ExportResult result;
        juce::String error;
        ASSERT_TRUE (BankPackage::exportBank (request, result, error, {})) << error;
    }
    const auto set = writeListedSet ("Import Target");
    ASSERT_TRUE (set.existsAsFile());

    const auto opened = program.startOnSet (set);
    ASSERT_TRUE (opened.has_value());
    const auto pid = program.process().pid();
    const auto& display = program.displayName();
    ASSERT_TRUE (chooseFromFileMenu (display, pid, *opened, "Import bank...")) << program.log();
    const auto chooser = waitForWindowTitled (display, pid, "Import Package");
    ASSERT_TRUE (chooser.has_value()) << program.log();
    ASSERT_TRUE (program.typeIntoChooser (*chooser, package));
    const auto preview = waitForWindowTitled (display, pid, "Import Tarvelo Bank Package", programWaitMs);
    ASSERT_TRUE (preview.has_value()) << program.log();
    const QuestionDialog question { CustomConfirmDialog::information, "Import Tarvelo Bank Package",
                                    "Imported Package: Long Beds.tarvelobankpkg", { { "Import", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *preview, question, 0)) << program.log();

    const auto cache = app::appDataRoot().getChildFile ("imported-media/by-key");
    const auto partial = waitForGrowingPartial ({ app::appDataRoot() });
    ASSERT_TRUE (partial.existsAsFile()) << program.log();
    EXPECT_TRUE (partial.isAChildOf (cache)) << partial.getFullPathName();
    EXPECT_TRUE (partial.getFileName().startsWith ("long-bed.wav.tmp-")) << partial.getFullPathName();
    killThenRestartAndCheck (partial, { package.getParentDirectory() });
    EXPECT_EQ (querySqlite (set, "SELECT count(*) FROM carts;"), "0");
}
