// Replacing a destination file on a real folder, with a mover that fails a
// chosen rename: each move failing in turn leaves the destination with the
// old or the new bytes (or, when the undo fails too, names where the old
// ones are), the source deleted or kept as asked, and no stray files.
#include "packages/FileReplacement.h"

#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarvelo;
using tarvelo::test::TempDir;

namespace
{
// The system's renames, except the ones a case makes fail.
struct FailingMover
{
    std::set<int> failingCalls; // 1-based calls of moveWithoutReplacing that fail
    // Makes the one-step replacement report failure without touching the disk, which pushes an
    // existing destination onto the backup route.
    bool failOneStep = false;
    // Counts over the whole life of the object, across several replacements, so a test that reuses
    // the mover and depends on call numbers has to set it back to 0.
    int withoutReplacingCalls = 0;
    // Runs ahead of each moveWithoutReplacing call, including those chosen to fail, but not ahead
    // of a one-step replacement. May be left empty.
    std::function<void()> beforeEachMove;

    // Both functions capture this, so the FailingMover has to outlive the FileMover it returns.
    // Settings are read at the time of each move, so changing them after this call still takes
    // effect.
    FileMover mover()
    {
        const auto real = FileMover::system();
        return { [this, real] (const juce::File& from, const juce::File& to)
                 {
                     if (beforeEachMove)
                         beforeEachMove();
                     // The counter goes up before the check, and a chosen call returns false
                     // without reaching the real rename. With { 2 }, call 1 really moves the file
                     // and call 2 leaves the disk as it was.
                     return failingCalls.count (++withoutReplacingCalls) == 0 && real.moveWithoutReplacing (from, to);
                 },
                 [this, real] (const juce::File& from, const juce::File& to)
                 { return ! failOneStep && real.replaceInOneStep (from, to); } };
    }
};

// Lists files and folders directly inside the folder. The search promises no order, so the names
// are sorted, case-sensitively; expected lists must be written in that order.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}
} // namespace

// Going by the table, method is 1 for a move to a free path, 2 for a one-step replacement and 3
// for the backup route. It is 0 when the move to a free path fails, yet stays 3 when the backup
// route fails.
TEST (FileReplacementTest, EachMoveFailingInTurn)
{
    struct Case
    {
        const char* name;
        bool destinationExists;
        bool failOneStep;
        // What a number means depends on the route. With no destination, call 1 moves the new file
        // in. Through a backup, call 1 moves the old file aside, call 2 moves the new one in and
        // call 3 puts the old one back.
        std::set<int> failingCalls;
        bool keepSource;
        int method;
        bool ok;
        const char* destinationHolds; // "new", "old" or "" (nothing)
        const char* message;
        bool previousRetained;
        // The folder's complete contents, so a stray temporary or backup fails the case.
        juce::StringArray filesAfter;
    };
    // The last row traced: call 1 moves "old" to the backup, call 2 fails to bring "new" in and
    // call 3 fails to undo the first. The destination is then missing, the source is deleted
    // because keepSource is false, and the backup is the only file left.
    const Case cases[] = {
        { "fresh destination", false, false, {}, false, 1, true, "new", "", false, { "show.tarvelopkg" } },
        { "fresh destination, move fails", false, false, { 1 }, false, 0, false, "", "Could not move temp package file to destination", false, {} },
        { "fresh destination, move fails, source kept", false, false, { 1 }, true, 0, false, "", "Could not move temp package file to destination", false, { "show.tmp" } },
        { "one-step replace", true, false, {}, false, 2, true, "new", "", false, { "show.tarvelopkg" } },
        { "through a backup", true, true, {}, false, 3, true, "new", "", false, { "show.tarvelopkg" } },
        { "moving the old file aside fails", true, true, { 1 }, false, 3, false, "old", "Could not prepare existing destination file for replacement", false, { "show.tarvelopkg" } },
        { "moving the new file in fails", true, true, { 2 }, false, 3, false, "old", "Could not move temp package file to destination", false, { "show.tarvelopkg" } },
        { "moving the new file in fails, source kept", true, true, { 2 }, true, 3, false, "old", "Could not move temp package file to destination", false, { "show.tarvelopkg", "show.tmp" } },
        { "moving in and back both fail", true, true, { 2, 3 }, false, 3, false, "", "Could not move temp package file to destination", true, { "show.tarvelopkg.backup" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each row, so nothing left by one case can show up in the next one's
        // listing.
        TempDir dir;
        const auto source = dir.file ("show.tmp");
        const auto destination = dir.file ("show.tarvelopkg");
        const auto backup = dir.file ("show.tarvelopkg.backup");
        ASSERT_TRUE (source.replaceWithText ("new"));
        if (c.destinationExists)
        {
            ASSERT_TRUE (destination.replaceWithText ("old"));
        }

        FailingMover failing;
        failing.failOneStep = c.failOneStep;
        failing.failingCalls = c.failingCalls;
        juce::File announced;
        // The backup path is given explicitly so that its name can be predicted. The callback
        // notes the location it is told and returns true to let the replacement go on.
        const auto result = replaceFileWithBackup (source, destination, {}, "Canceled", c.keepSource,
                                                   [&] (const juce::File& f) { announced = f; return true; }, backup,
                                                   failing.mover());
        EXPECT_EQ (result.ok, c.ok);
        EXPECT_EQ (result.method, c.method);
        EXPECT_EQ (result.replacedExisting, c.ok && c.destinationExists);
        EXPECT_EQ (result.message, juce::String (c.message));
        // A missing destination reads as "". An empty file would too, but the folder listing below
        // tells them apart.
        EXPECT_EQ (destination.existsAsFile() ? destination.loadFileAsString() : juce::String(), juce::String (c.destinationHolds));
        EXPECT_EQ (result.previousRetainedAt, c.previousRetained ? backup : juce::File());
        if (c.previousRetained)
        {
            EXPECT_EQ (backup.loadFileAsString(), "old");
        }
        // Stays empty in each case, even where the source was kept on request.
        EXPECT_EQ (result.sourceRetainedAt, juce::File());
        // The location is announced on the backup route only, even when its first move then fails.
        EXPECT_EQ (announced, c.method == 3 ? backup : juce::File());
        EXPECT_EQ (namesIn (dir.path()), c.filesAfter);
    }
}

TEST (FileReplacementTest, RefusedBackupRecordAndCancelsLeaveTheOldFile)
{
    TempDir dir;
    const auto source = dir.file ("show.tmp");
    const auto destination = dir.file ("show.tarvelo");
    // Each phase may use up or delete the source, so both files are written again before the next.
    // A failed ASSERT in here leaves the lambda, not the test.
    const auto reset = [&]
    {
        ASSERT_TRUE (source.replaceWithText ("new"));
        ASSERT_TRUE (destination.replaceWithText ("old"));
    };
    FailingMover failing;
    // Stays set for all three phases, so any replacement that goes ahead has to use the backup
    // route.
    failing.failOneStep = true;

    // The backup location cannot be recorded: nothing moves, the source stays.
    reset();
    auto result = replaceFileWithBackup (source, destination, {}, "Canceled", true,
                                         [] (const juce::File&) { return false; }, {}, failing.mover());
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "Could not record the destination backup location, so the existing file was left untouched");
    EXPECT_EQ (destination.loadFileAsString(), "old");
    EXPECT_TRUE (source.existsAsFile());
    // Zero calls shows that the location is recorded before the first move, so a refusal leaves
    // nothing to undo.
    EXPECT_EQ (failing.withoutReplacingCalls, 0);

    // Canceled before anything: the source is deleted, the old file stays.
    reset();
    // The caller's cancel text comes back unchanged as the message, and method 0 says that no
    // route was started.
    result = replaceFileWithBackup (source, destination, [] { return true; }, "Set package import canceled", false, {}, {},
                                    failing.mover());
    EXPECT_EQ (result.message, "Set package import canceled");
    EXPECT_EQ (result.method, 0);
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (destination.loadFileAsString(), "old");

    // Canceled once the old file is aside: it is put back.
    reset();
    bool cancelNow = false;
    failing.withoutReplacingCalls = 0;
    failing.beforeEachMove = [&] { cancelNow = true; }; // arrives while the old file goes aside
    // The first check sees false, the move aside sets the flag, and the next check sees true. The
    // hook stays in place while the old file is moved back, so the pending cancel must not stop
    // that move.
    result = replaceFileWithBackup (source, destination, [&] { return cancelNow; }, "Bank package export canceled", false,
                                    {}, {}, failing.mover());
    EXPECT_EQ (result.message, "Bank package export canceled");
    EXPECT_EQ (result.method, 3);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (destination.loadFileAsString(), "old");
    // One name left: the source was deleted and the backup went back to its old place.
    EXPECT_EQ (namesIn (dir.path()), juce::StringArray ("show.tarvelo"));
}

// Covers what a caller of publishPackageFile sees: true or false plus one error text, which also
// has to carry the location of a retained file.
TEST (FileReplacementTest, PublishingNamesWhatAFailureLeftBehind)
{
    TempDir dir;
    const auto temporary = dir.file ("out.tarvelopkg.tmp-x.tarvelopkg");
    const auto destination = dir.file ("out.tarvelopkg");

    ASSERT_TRUE (temporary.replaceWithText ("new"));
    juce::String error;
    // No mover is passed, so this publish is not interfered with. Its "new" then becomes the old
    // file of the failing publish below.
    EXPECT_TRUE (publishPackageFile (temporary, destination, error, {}, "Canceled"));
    EXPECT_EQ (destination.loadFileAsString(), "new");
    EXPECT_FALSE (temporary.exists());

    // Moving in and back both fail: the error says where the old file is.
    ASSERT_TRUE (temporary.replaceWithText ("newer"));
    FailingMover failing;
    failing.failOneStep = true;
    failing.failingCalls = { 2, 3 };
    EXPECT_FALSE (publishPackageFile (temporary, destination, error, {}, "Canceled", failing.mover()));
    // Only the start and end of the backup's name are pinned, because the caller does not choose
    // the part between ".tmp-" and ".backup".
    EXPECT_TRUE (error.startsWith ("Could not move temp package file to destination -- the original file is retained at "
                                   + destination.getFullPathName() + ".tmp-"));
    EXPECT_TRUE (error.endsWith (".backup")) << error;
    EXPECT_FALSE (temporary.exists());
    // Takes the path out of the message and opens it, showing that the text names a real file that
    // holds the earlier bytes.
    const auto retained = juce::File (error.fromFirstOccurrenceOf ("retained at ", false, false));
    EXPECT_EQ (retained.loadFileAsString(), "new");
}
