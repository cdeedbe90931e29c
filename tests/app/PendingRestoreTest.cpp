/*
 * Writes pending-restore records as JSON text into a temporary root and checks which ones count as
 * valid. Two small builders assemble the text, and a table pairs each record with its expected
 * verdict. Each record is judged twice: by the validator, given the record file and staging root,
 * and by the pending query, which gets the root alone, so both must agree on where the record and
 * staging folder lie.
 */
#include "app/shell/AppPaths.h"
#include "app/shell/PendingRestore.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo::app;
using tarvelo::test::TempDir;

namespace
{
// 64 hex digits, the length of a SHA-256 digest; "abc" in the table fails on length.
const juce::String goodHash = juce::String::repeatedString ("ab", 32);

// The size goes in unquoted, so "-1" becomes a JSON number, not text.
juce::String manifestEntry (const juce::String& path, const juce::String& size, const juce::String& hash)
{
    return "{\"path\":\"" + path + "\",\"size_bytes\":" + size + ",\"sha256\":\"" + hash + "\"}";
}

// The version is also raw JSON: 2 gives a number, "\"1\"" a string. Only the staging path is
// quoted and escaped here, so callers pass it plain.
juce::String record (const juce::String& stagingDir, const juce::String& manifest,
                     const juce::String& kind = "tarvelo.backup.pending_restore", const juce::String& version = "1")
{
    return "{\"kind\":\"" + kind + "\",\"format_version\":" + version + ",\"staging_dir\":"
           + juce::JSON::toString (stagingDir) + ",\"stage_manifest\":" + manifest + "}";
}
} // namespace

TEST (PendingRestoreTest, OnlyACompleteRecordPointingIntoTheStagingRootIsValid)
{
    TempDir root;
    const auto staging = root.file ("staging");
    const auto good = staging.getChildFile ("backup-import-20260101");
    // Inside the root but without the name prefix, while the next folder has the prefix but lies
    // outside: each breaks one rule. All three are created, so none is refused as missing.
    const auto unprefixed = staging.getChildFile ("import-20260101");
    const auto outside = root.file ("elsewhere/backup-import-1");
    for (auto f : { good, unprefixed, outside })
        ASSERT_TRUE (f.createDirectory());
    // The link's own path passes both the location and the prefix check; only its target gives it
    // away.
    ASSERT_TRUE (outside.createSymbolicLink (staging.getChildFile ("backup-import-link"), true));

    // The stray 7 and the zero size are deliberate: a non-object entry and an empty file must not
    // invalidate a record.
    const auto goodManifest = "[7, " + manifestEntry ("media/a.wav", "10", goodHash) + ", "
                              + manifestEntry ("backup/backup.json", "0", goodHash) + "]";
    const auto p = [] (const juce::File& f) { return f.getFullPathName(); };

    // The dot-dot path begins with the staging root's text and ends in an existing, prefixed
    // folder, so comparing path strings alone would accept it.
    const struct { const char* name; juce::String content; bool valid; } cases[] = {
        { "complete", record (p (good), goodManifest), true },
        { "version as text", record (p (good), goodManifest, "tarvelo.backup.pending_restore", "\"1\""), true },
        { "not JSON", "{kind:", false },
        { "an array", "[1,2]", false },
        { "foreign kind", record (p (good), goodManifest, "tarvelo.backup.other"), false },
        { "format 2", record (p (good), goodManifest, "tarvelo.backup.pending_restore", "2"), false },
        { "no format", "{\"kind\":\"tarvelo.backup.pending_restore\",\"staging_dir\":" + juce::JSON::toString (p (good))
                           + ",\"stage_manifest\":" + goodManifest + "}", false },
        { "empty staging dir", record ("", goodManifest), false },
        { "relative staging dir", record ("staging/backup-import-20260101", goodManifest), false },
        { "missing folder", record (p (staging.getChildFile ("backup-import-gone")), goodManifest), false },
        { "outside the staging root", record (p (outside), goodManifest), false },
        { "dot-dot escape", record (p (staging) + "/../elsewhere/backup-import-1", goodManifest), false },
        { "link out of the root", record (p (staging.getChildFile ("backup-import-link")), goodManifest), false },
        { "name without the prefix", record (p (unprefixed), goodManifest), false },
        { "manifest not an array", record (p (good), "{}"), false },
        { "no backup.json entry", record (p (good), "[" + manifestEntry ("media/a.wav", "1", goodHash) + "]"), false },
        { "short hash", record (p (good), "[" + manifestEntry ("backup/backup.json", "1", "abc") + "]"), false },
        { "negative size", record (p (good), "[" + manifestEntry ("backup/backup.json", "-1", goodHash) + "]"), false },
        { "size missing", record (p (good), "[{\"path\":\"backup/backup.json\",\"sha256\":\"" + goodHash + "\"}]"), false },
    };

    const auto recordFile = pendingRestoreRecordFile (root.path());
    for (const auto& c : cases)
    {
        ASSERT_TRUE (recordFile.replaceWithText (c.content));
        EXPECT_EQ (validatePendingRestoreJournal (recordFile, staging), c.valid) << c.name;
        EXPECT_EQ (isBackupRestorePending (root.path()), c.valid) << c.name;
    }

    ASSERT_TRUE (recordFile.deleteFile());
    EXPECT_FALSE (isBackupRestorePending (root.path()));
}
