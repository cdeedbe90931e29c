// The real program under Xvfb on a JACK dummy server of the test's own,
// started with a package as its only argument, as a double click on the
// package starts it. It first opens a Set (the profile's last Set when there
// is one, else a new untitled Set), then shows the package's preview; the
// preview's Cancel leaves that Set open: the window shows it (picture), the
// instance's session file names it and the Sets registry lists it. Once with
// a Bank package and a profile that knows its last Set, once with a Set
// package and a profile that knows none.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SetModel.h"
#include "packages/BankPackage.h"
#include "packages/SetPackageExport.h"
#include "runtime/RuntimeSessionStore.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/SetPackageFixture.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The Set the session file of process `pid` says is open; empty when none.
juce::String openSetOfProcess (int pid)
{
    for (const auto& file : app::appDataRoot().getChildFile ("instances").findChildFiles (juce::File::findFiles, false,
                                                                                          "*.session.json"))
        if (const auto record = parseSessionFile (file); record.pid == pid)
            return record.openSetPath;
    return {};
}

bool writeLaunchBankPackage (const juce::File& package, const juce::File& media)
{
    BankPackage::ExportRequest request;
    request.destination = package;
    request.temporaryPackage = SetPackage::makeExportTemporaries (package, {}, "op").temporaryPackage;
    request.bank.name = "Stings";
    request.bank.stableBankId = "stable-stings";
    Cart cart;
    cart.name = "Sting";
    cart.filePath = media.getFullPathName();
    request.carts.push_back (cart);
    request.options.includeMedia = true;
    BankPackage::ExportResult result;
    juce::String error;
    const bool ok = BankPackage::exportBank (request, result, error, {});
    EXPECT_TRUE (ok) << error;
    return ok;
}

bool writeLaunchSetPackage (const juce::File& package, const juce::File& media, const TempDir& scratch)
{
    const auto source = scratch.file ("source/Evening Show.tarvelo");
    source.getParentDirectory().createDirectory();
    SetModel model;
    model.resetToNewSet();
    model.displayName = "Evening Show";
    model.getOrCreateCart (0, 0).filePath = media.getFullPathName();
    SQLiteSetStore store;
    if (! store.open (source, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (model) || ! store.close())
        return false;
    SetPackageContents contents;
    contents.setFile = source;
    contents.displayName = "Evening Show";
    contents.includeMedia = true;
    contents.mediaPaths = { media.getFullPathName() };
    juce::String error;
    const bool ok = writeSetPackage (package, contents, error);
    EXPECT_TRUE (ok) << error;
    return ok;
}
} // namespace

TEST (LaunchPackageProcessTest, APackageGivenAtStartOpensASetFirstAndItsPreviewsCancelLeavesThatSetOpen)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureDialogAnsweringSession());
    struct Row
    {
        const char* name;
        const char* packageName;
        bool profileHasLastSet;
        const char* previewTitle;
    };
    const Row rows[] = {
        { "a Bank package, the profile's last Set", "Stings.tarvelobankpkg", true, "Import Tarvelo Bank Package" },
        { "a Set package, no Set known", "Evening Show.tarvelopkg", false, "Import Tarvelo Package" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ProgramUnderTest program;
        JackServer server;
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        TempDir scratch;
        const auto media = scratch.file ("sting.wav");
        ASSERT_TRUE (writeWav (media, deviceRate, 2, (juce::int64) deviceRate / 2, sine (660.0, deviceRate, 0.5f)));
        const auto package = scratch.file (row.packageName);
        ASSERT_TRUE (row.profileHasLastSet ? writeLaunchBankPackage (package, media)
                                           : writeLaunchSetPackage (package, media, scratch));
        juce::File lastSet;
        if (row.profileHasLastSet)
        {
            // Listed and last opened: the Set a start reopens.
            lastSet = writeListedSet ("Morning Show");
            ASSERT_TRUE (lastSet.existsAsFile());
            SetModel listed;
            SQLiteSetStore store;
            ASSERT_TRUE (store.open (lastSet, SQLiteSetStore::OpenMode::ReadOnly) && store.loadInto (listed));
            store.close();
            SetsRegistry registry;
            ASSERT_TRUE (registry.open (app::appDataRoot().getChildFile ("sets.db")));
            ASSERT_TRUE (registry.touch (listed, lastSet, true));
        }

        ASSERT_TRUE (program.start ({ package.getFullPathName().toStdString() }));
        ASSERT_TRUE (program.waitForMainWindow().has_value()) << program.log();
        const auto pid = program.process().pid();
        const auto& display = program.displayName();
        const auto preview = waitForWindowTitled (display, pid, row.previewTitle);
        ASSERT_TRUE (preview.has_value()) << program.log() << describeWindows (display, pid);

        // The Set was open before the preview was asked for.
        const auto log = program.log();
        const auto previewing = log.indexOf ("[launch] Set open; previewing " + package.getFullPathName());
        ASSERT_GE (previewing, 0) << log;
        const auto opened = log.indexOf (" phase=total ms=");
        EXPECT_GE (opened, 0) << log;
        EXPECT_LT (opened, previewing) << log;
        if (row.profileHasLastSet)
        {
            EXPECT_TRUE (log.contains ("[startup] reopening " + lastSet.getFullPathName())) << log;
        }
        else
        {
            EXPECT_TRUE (log.contains ("[startup] no Set to reopen -> new untitled Set")) << log;
        }
        const auto openSet = juce::File (openSetOfProcess (pid));
        ASSERT_TRUE (openSet.existsAsFile()) << openSet.getFullPathName() << "\n" << log;
        if (row.profileHasLastSet)
            EXPECT_EQ (openSet, lastSet);
        program.screenshot (juce::String ("launch-package-preview-") + (row.profileHasLastSet ? "bank" : "set") + ".png");

        const QuestionDialog question { CustomConfirmDialog::information, row.previewTitle,
                                        "Imported Package: " + package.getFileName(), { { "Import", {} }, { "Cancel", {} } } };
        ASSERT_TRUE (answerQuestion (display, pid, *preview, question, 1)) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Import canceled"); })) << program.log();
        program.screenshot (juce::String ("launch-package-canceled-") + (row.profileHasLastSet ? "bank" : "set") + ".png");

        // Still that Set, open and listed, and nothing of the package taken.
        EXPECT_EQ (juce::File (openSetOfProcess (pid)), openSet);
        EXPECT_TRUE (program.process().isRunning());
        EXPECT_EQ (querySqlite (app::appDataRoot().getChildFile ("sets.db"),
                                "SELECT count(*) FROM sets WHERE file_path = '" + openSet.getFullPathName() + "';"),
                   "1");
        EXPECT_EQ (querySqlite (openSet, "SELECT count(*) FROM carts;"), "0");
        EXPECT_FALSE (app::appDataRoot().getChildFile ("imported-media").exists());

        program.process().signal (SIGTERM);
        EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    }
}
