/*
 * Checks how a Set file chosen outside the Sets folder is copied into it and recorded in the
 * registry. decideChosenSetFile picks the action without copying, and adoptSetIntoSetsFolder makes
 * the copy and its registry row, so the tests call the two in turn and compare their answers.
 * Sources are real SQLite files, one of them held open by a separate sqlite3 process whose edit
 * exists in the write-ahead log alone. Hashes of the source and a listing of the Sets folder show
 * that the source stays unchanged and that no stray files are left.
 */
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetAdoption.h"
#include "sets/SetsRegistry.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using test::sha256Of;

// Searches subfolders as well and returns bare file names of every kind, so a leftover temporary
// file or an SQLite "-wal" beside a copy would be counted too.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());
    return names;
}

class SetAdoptionTest : public testing::Test
{
protected:
    test::TempDir dir;
    // The two folders are siblings, so a file in one is never below the other; the decision
    // depends on that.
    juce::File setsFolder = dir.file ("sets");
    juce::File outside = dir.file ("elsewhere");
    SetsRegistry registry;

    void SetUp() override
    {
        ASSERT_TRUE (setsFolder.createDirectory());
        ASSERT_TRUE (outside.createDirectory());
        ASSERT_TRUE (registry.open (dir.file ("sets.db"))) << registry.lastError();
    }

    // Reads the name through the store's own identity reader. A failed read is reported here, with
    // the path, and the test goes on with whatever name holds.
    juce::String storedName (const juce::File& file)
    {
        juce::String id, fingerprint, name;
        EXPECT_TRUE (SQLiteSetStore::readSetIdentity (file, id, fingerprint, name)) << file.getFullPathName();
        return name;
    }
};

// A writer that commits an edit into the write-ahead log and then keeps its
// connection open (a live instance) until it is killed (a writer that
// crashed, leaving the "-wal" behind).
struct WalWriter
{
    test::ChildProcess child;

    // Returns true once the edit is committed and the writer still holds its connection. Automatic
    // checkpoints are off, so the edit stays in the "-wal" file; the marker file is touched after
    // the UPDATE, and the long sleep then keeps sqlite3 from closing the database, which would
    // fold the log in.
    bool start (const juce::File& setFile, const juce::File& folder)
    {
        const auto ready = folder.getChildFile ("writer.ready");
        const auto script = folder.getChildFile ("writer.sql");
        if (! script.replaceWithText ("PRAGMA journal_mode=WAL;\nPRAGMA wal_autocheckpoint=0;\n"
                                      "UPDATE sets SET name = 'Edited in the log';\n"
                                      ".shell touch '" + ready.getFullPathName() + "'\n"
                                      ".shell sleep 600\n"))
            return false;
        if (! child.start ({ "sqlite3", "-batch", setFile.getFullPathName().toStdString(),
                             ".read " + script.getFullPathName().toStdString() }, {}, true))
            return false;
        // Waits up to 60 seconds, but gives up at once if sqlite3 exits, since the marker can then
        // no longer appear.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (! ready.existsAsFile())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline || ! child.isRunning())
                return false;
            juce::Thread::sleep (5);
        }
        return true;
    }
};

TEST_F (SetAdoptionTest, CopyKeepsTheSavesStillInTheLogOfALiveAndOfAKilledWriter)
{
    if (! test::haveProgram ("sqlite3"))
        GTEST_SKIP() << "sqlite3 command-line tool missing";
    const auto source = outside.getChildFile ("Show.tarvelo");
    test::writeSetFile (source, "Before");

    WalWriter writer;
    ASSERT_TRUE (writer.start (source, outside));
    ASSERT_TRUE (outside.getChildFile ("Show.tarvelo-wal").existsAsFile());
    // This hashes the main database file alone. The edited name is in the log at this point, so a
    // copy made from these bytes by themselves would still say "Before".
    const auto sourceBytes = sha256Of (source);

    EXPECT_EQ (decideChosenSetFile (source, setsFolder, registry).action, ChosenSetDecision::Action::adopt);
    juce::String error;
    const auto whileLive = adoptSetIntoSetsFolder (source, setsFolder, registry, error);
    ASSERT_NE (whileLive.file, juce::File()) << error;
    EXPECT_EQ (storedName (whileLive.file), "Edited in the log");

    writer.child.kill(); // the log stays behind, never checkpointed
    ASSERT_TRUE (outside.getChildFile ("Show.tarvelo-wal").existsAsFile());
    // The first adoption registered this Set, so the decision now points to that copy. The
    // adoption below is called regardless of it, to copy again with the writer gone.
    EXPECT_EQ (decideChosenSetFile (source, setsFolder, registry).file, whileLive.file);
    const auto afterKill = adoptSetIntoSetsFolder (source, setsFolder, registry, error);
    ASSERT_NE (afterKill.file, juce::File()) << error;
    EXPECT_EQ (storedName (afterKill.file), "Edited in the log");
    EXPECT_EQ (afterKill.displayName, "Edited in the log");

    EXPECT_EQ (sha256Of (source), sourceBytes) << "the source file itself is never written";
    EXPECT_TRUE (outside.getChildFile ("Show.tarvelo-wal").existsAsFile()) << "nor its log folded into it";
    for (const auto& copy : { whileLive.file, afterKill.file })
    {
        EXPECT_TRUE (copy.getFileName().matchesWildcard ("set_*.tarvelo", false)) << copy.getFileName();
        EXPECT_EQ (test::sqliteCliQuery (copy, "PRAGMA integrity_check;"), "ok");
    }
    // Two adoptions must give exactly two files, so neither copy may leave a log or a temporary
    // file beside it.
    EXPECT_EQ (filesBelow (setsFolder).size(), 2) << filesBelow (setsFolder).joinIntoString (", ");
}

TEST_F (SetAdoptionTest, AFailedAdoptionLeavesNoFileInTheSetsFolderAndTheSourceUntouched)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> makeSource;
        const char* errorStart;
    };
    // The sources fail at different points: text that is no database, a valid database lacking a
    // Set, and a path where no file exists.
    const std::vector<Case> cases {
        { "not a database", [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("x", 9000)); },
          "Could not copy \"" },
        { "a database without a Set",
          [] (const juce::File& f) { test::sqliteCliQuery (f, "CREATE TABLE other (a); INSERT INTO other VALUES (1);"); },
          "" },
        { "missing", [] (const juce::File&) {}, "Could not copy \"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = outside.getChildFile (juce::String (c.name).replace (" ", "_") + ".tarvelo");
        c.makeSource (source);
        // Stays empty for the missing source, which has no bytes to compare afterwards.
        const auto before = source.existsAsFile() ? sha256Of (source) : juce::String();

        juce::String error;
        const auto adopted = adoptSetIntoSetsFolder (source, setsFolder, registry, error);
        EXPECT_EQ (adopted.file, juce::File());
        EXPECT_TRUE (error.startsWith (c.errorStart)) << error;
        EXPECT_TRUE (error.isNotEmpty());
        // The Sets folder is shared by all the cases, so a file left by one of them would also
        // fail those after it.
        EXPECT_TRUE (filesBelow (setsFolder).isEmpty()) << filesBelow (setsFolder).joinIntoString (", ");
        if (before.isNotEmpty())
        {
            EXPECT_EQ (sha256Of (source), before);
        }
    }
    EXPECT_TRUE (registry.listAll().empty());
}

TEST_F (SetAdoptionTest, ChoosingTheSameOutsideFileTwiceOpensTheFirstCopy)
{
    using Action = ChosenSetDecision::Action;
    const auto source = outside.getChildFile ("Gig.tarvelo");
    const auto stableId = test::writeSetFile (source, "Gig");

    EXPECT_EQ (decideChosenSetFile (source, setsFolder, registry).action, Action::adopt);
    juce::String error;
    const auto adopted = adoptSetIntoSetsFolder (source, setsFolder, registry, error);
    ASSERT_NE (adopted.file, juce::File()) << error;
    // The copy keeps the source's stable id. That is how the second choice of the same file finds
    // the registry row and opens the copy.
    EXPECT_EQ (adopted.stableSetId, stableId);
    EXPECT_EQ (adoptionStatusText (adopted, source), "Adopted \"Gig\" into your Sets");
    EXPECT_EQ (test::sqliteCliQuery (registry.file(), "SELECT source_kind || '|' || original_source_path FROM sets;"),
               "adopted_copy|" + source.getFullPathName());

    const auto second = decideChosenSetFile (source, setsFolder, registry);
    EXPECT_EQ (second.action, Action::openRegistered);
    EXPECT_EQ (second.file, adopted.file);

    // The copy gone: adopted again, the row follows the new copy.
    ASSERT_TRUE (adopted.file.deleteFile());
    EXPECT_EQ (decideChosenSetFile (source, setsFolder, registry).action, Action::adopt);
    const auto again = adoptSetIntoSetsFolder (source, setsFolder, registry, error);
    ASSERT_NE (again.file, juce::File()) << error;
    // The id is unchanged, so the lookup by id must now give the new copy's path and not that of
    // the deleted one.
    EXPECT_EQ (registry.findById (stableId).file, again.file);

    // Inside the Sets folder (any depth), without an id, or deleted in the
    // registry: opened where it lies through the duplicate check.
    const auto nested = setsFolder.getChildFile ("sub/Inside.tarvelo");
    test::writeSetFile (nested, "Inside");
    EXPECT_EQ (decideChosenSetFile (nested, setsFolder, registry).action, Action::duplicateCheck);
    const auto noId = outside.getChildFile ("Old.tarvelo");
    test::writeSetFile (noId, "Old");
    test::sqliteCliQuery (noId, "UPDATE sets SET stable_set_id = '';");
    EXPECT_EQ (decideChosenSetFile (noId, setsFolder, registry).action, Action::duplicateCheck);
    // The second copy is still on disk here, so the registry's deletion mark alone turns the
    // decision away from opening it.
    ASSERT_TRUE (registry.markDeleted (stableId));
    EXPECT_EQ (decideChosenSetFile (source, setsFolder, registry).action, Action::duplicateCheck);
}

} // namespace
} // namespace tarvelo
