// A Set whose file lies at a path longer than SQLite opens, in the real
// program under Xvfb: opened from the Sets list and from the command line,
// it is refused by a box (and a log line) that names the file and says why:
// the path's length and SQLite's limit, not "database not open". The file
// stays byte for byte as it was, with nothing made beside it, and the Set
// that was open stays open.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetsRegistry.h"

#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The longest path SQLite 3.40's unix layer opens: 512 bytes less the 8 its
// pager keeps for the "-journal" name.
constexpr int sqliteLongestPath = 504;

bool hasSideFiles (const juce::File& database)
{
    for (const auto* suffix : { "-wal", "-shm", "-journal" })
        if (database.getSiblingFile (database.getFileName() + suffix).exists())
            return true;
    return false;
}

// A listed Set at a path of exactly `bytes`, under a nest of folders in
// `root`: written at a short path, its row put in the sets registry, then
// moved (renamed, as a file manager would) to the long path the row names.
juce::File writeListedSetAtLength (const juce::File& root, int bytes, const juce::String& name)
{
    const juce::String extension (".tarvelo");
    auto folder = root;
    while ((int) folder.getFullPathName().getNumBytesAsUTF8() + 1 + 60 + 1 + 10 + extension.length() <= bytes)
        folder = folder.getChildFile (juce::String::repeatedString ("f", 60));
    const int nameBytes = bytes - (int) folder.getFullPathName().getNumBytesAsUTF8() - 1 - extension.length();
    const auto file = folder.getChildFile (juce::String::repeatedString ("n", nameBytes) + extension);
    if ((int) file.getFullPathName().getNumBytesAsUTF8() != bytes || ! folder.createDirectory())
        return {};

    const auto shortPath = root.getChildFile (name + extension);
    SetModel model;
    model.resetToNewSet();
    model.displayName = name;
    SQLiteSetStore store;
    if (! store.open (shortPath, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (model) || ! store.close())
        return {};
    juce::String stableId, fingerprint, displayName;
    SQLiteSetStore::readSetIdentity (shortPath, stableId, fingerprint, displayName);
    SetsRegistry registry;
    if (! registry.open (app::appDataRoot().getChildFile ("sets.db")))
        return {};
    registry.registerOpenedInPlace (file, stableId, name, fingerprint);
    registry.close();
    if (hasSideFiles (shortPath) || ! shortPath.moveFileTo (file))
        return {};
    return file;
}
} // namespace

TEST (SetLongPathProcessTest, ASetAtAPathTooLongForSQLiteIsRefusedByNameWithTheReason)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureGuiSession());
    ProgramUnderTest app;
    JackServer server;
    ASSERT_TRUE (app.prepareOnJack (server));
    ASSERT_TRUE (ProgramUnderTest::freshProfile());

    constexpr int bytes = 600;
    TempDir elsewhere;
    const auto alpha = writeListedSet ("Alpha Show");
    ASSERT_TRUE (alpha.existsAsFile());
    // Listed after Alpha: row 1.
    const auto set = writeListedSetAtLength (elsewhere.file ("Show Drive"), bytes, "Long Path Show");
    ASSERT_TRUE (set.existsAsFile());
    juce::MemoryBlock bytesBefore;
    ASSERT_TRUE (set.loadFileAsData (bytesBefore));

    const auto said = "Could not open the set file:\nthe path is " + juce::String (bytes)
                      + " bytes long; SQLite opens paths of at most " + juce::String (sqliteLongestPath)
                      + " bytes\n\n" + set.getFullPathName();
    const auto logged = "[message-box] Tarvelo: " + said.replace ("\n", " ");
    const QuestionDialog refusal { CustomConfirmDialog::warning, "Tarvelo", said, { { "OK", std::nullopt } } };

    const auto leftAsItWas = [&]
    {
        juce::MemoryBlock after;
        EXPECT_TRUE (set.loadFileAsData (after));
        EXPECT_TRUE (after == bytesBefore) << "the file was changed";
        EXPECT_FALSE (hasSideFiles (set));
        EXPECT_EQ (set.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    };

    {
        SCOPED_TRACE ("from the Sets list");
        ASSERT_TRUE (app.startOnSet (alpha).has_value());
        const auto main = app.waitForMainWindow();
        ASSERT_TRUE (main.has_value()) << app.log();
        const auto window = ProgramUnderTest::boundsOf (*main);
        std::string why;
        ASSERT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Alpha Show", &why); }))
            << why << app.log();

        ASSERT_TRUE (app.click (setListRowOnScreen (window, 1)));
        EXPECT_TRUE (pollProgramUntil ([&] { return app.log().contains (logged); })) << app.log();
        const auto box = app.waitForWindow ([&] (const TopLevelWindow& w)
        {
            return w.name == "Tarvelo" && w.id != main->id;
        });
        ASSERT_TRUE (box.has_value()) << describeWindows (app.displayName(), app.process().pid()) << app.log();
        app.screenshot ("set-long-path-refused-list.png");
        ASSERT_TRUE (answerQuestion (app.displayName(), app.process().pid(), *box, refusal, 0)) << app.log();
        EXPECT_TRUE (pollProgramUntil ([&] { return titleBarShows (app.displayName(), *main, "Alpha Show", &why); }))
            << why << app.log();
        leftAsItWas();

        app.process().signal (SIGTERM);
        ASSERT_EQ (app.process().wait (programWaitMs), 0) << app.log();
    }
    {
        SCOPED_TRACE ("from the command line");
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        ASSERT_TRUE (app.start ({ set.getFullPathName().toStdString() }));
        const auto main = app.waitForMainWindow();
        ASSERT_TRUE (main.has_value()) << app.log();
        EXPECT_TRUE (pollProgramUntil ([&] { return app.log().contains (logged); })) << app.log();
        const auto box = app.waitForWindow ([&] (const TopLevelWindow& w)
        {
            return w.name == "Tarvelo" && w.id != main->id;
        });
        ASSERT_TRUE (box.has_value()) << describeWindows (app.displayName(), app.process().pid()) << app.log();
        app.screenshot ("set-long-path-refused-command-line.png");
        ASSERT_TRUE (answerQuestion (app.displayName(), app.process().pid(), *box, refusal, 0)) << app.log();
        leftAsItWas();

        app.process().signal (SIGTERM);
        EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
    }
}
