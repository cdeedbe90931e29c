// The names of a Set import's staging and backup files and the proof that a
// file found on disk is one of them: a table of files that are and are not.
#include "packages/PackageOperationRecord.h"
#include "packages/SetImportFiles.h"

#include <gtest/gtest.h>

using namespace tarvelo;

// Only the last extension is split off: for "Morning.v2.tarvelo" the staging name puts the token
// between "Morning.v2" and ".tarvelo", so it still ends like a Set. The backup name is appended to
// the whole file name and ends in ".backup".
TEST (SetImportFilesTest, NamesCarryTheTokenBesideTheDestination)
{
    const juce::File destination ("/home/op/Sets/Morning.v2.tarvelo");
    const juce::String token = "0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40";
    EXPECT_EQ (setImportTempFile (destination, token).getFullPathName(),
               "/home/op/Sets/Morning.v2.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.tarvelo");
    EXPECT_EQ (setImportBackupFile (destination, token).getFullPathName(),
               "/home/op/Sets/Morning.v2.tarvelo.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.backup");
    EXPECT_TRUE (isSetImportTempFileOf (setImportTempFile (destination, token), destination, token));
    EXPECT_TRUE (isSetImportBackupFileOf (setImportBackupFile (destination, token), destination, token));
}

TEST (SetImportFilesTest, OnlyProvenFilesAreBoundToAnOperation)
{
    const juce::File destination ("/home/op/Sets/Show.tarvelo");
    const juce::String token = "0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40";
    const juce::String other = "5d1c3a2b-0e4f-4a6b-9c8d-7e6f5a4b3c2d";
    // An empty token asks whether the file belongs to any operation on this destination; a token
    // that is given must also equal the one in the name.
    struct Case
    {
        const char* file;
        const char* token;
        bool temp, backup;
    };
    // The refused rows stray from an accepted name in one respect: another operation's token,
    // upper-case or braced token, different case in the stem or extension, another folder, no
    // token, or a trailing dot. The destination itself and a null file are refused too.
    const Case cases[] = {
        { "/home/op/Sets/Show.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.tarvelo", "", true, false },
        { "/home/op/Sets/Show.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.tarvelo", "0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40", true, false },
        { "/home/op/Sets/Show.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.tarvelo", "5d1c3a2b-0e4f-4a6b-9c8d-7e6f5a4b3c2d", false, false },
        { "/home/op/Sets/Show.tarvelo.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.backup", "", false, true },
        { "/home/op/Sets/Show.tarvelo.tmp-0B6D7F0E-9A51-4C1D-8D3E-3F7E2A1C9B40.backup", "", false, false },
        { "/home/op/Sets/Show.tmp-{0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40}.tarvelo", "", false, false },
        { "/home/op/Sets/show.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.tarvelo", "", false, false },
        { "/home/op/Sets/Show.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.TARVELO", "", false, false },
        { "/home/op/Other/Show.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.tarvelo", "", false, false },
        { "/home/op/Sets/Show.tmp-.tarvelo", "", false, false },
        { "/home/op/Sets/Show.tmp-0b6d7f0e-9a51-4c1d-8d3e-3f7e2a1c9b40.tarvelo.", "", false, false },
        { "/home/op/Sets/Show.tarvelo", "", false, false },
        { "", "", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = juce::String (c.file).isEmpty() ? juce::File() : juce::File (c.file);
        // Both checks run on each row, so a staging name is also shown not to pass as a backup,
        // and the reverse.
        EXPECT_EQ (isSetImportTempFileOf (file, destination, c.token), c.temp);
        EXPECT_EQ (isSetImportBackupFileOf (file, destination, c.token), c.backup);
    }
    // The shared check takes the stem and ending from its caller. An empty stem or a null
    // destination proves nothing and is refused, while any well-formed token will do, here the
    // second one.
    EXPECT_FALSE (isPathBoundToOperation (juce::File ("/home/op/Sets/x.tmp-" + token + ".tarvelo"), destination, "", ".tarvelo"));
    EXPECT_FALSE (isPathBoundToOperation (setImportTempFile (destination, token), {}, "Show", ".tarvelo"));
    EXPECT_TRUE (isPathBoundToOperation (setImportTempFile (destination, other), destination, "Show", ".tarvelo"));
}
