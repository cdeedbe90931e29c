// The planner's durable keys, the host's media registry and the decode facts
// read from the media library's cue metadata (a "media.db" made with the
// sqlite3 tool).
#include "planner/PlannerMediaKeys.h"
#include "planner/PlannerMetaBackend.h"
#include "planner/ShadowPlannerHost.h"
#include "planner/host/HostMediaRegistry.h"

#include "HostTestSupport.h"

namespace tarvelo::test
{
namespace
{

TEST (PlannerKeysTest, Fnv1aAndTheMediaKeys)
{
    EXPECT_EQ (fnv1a64 (std::string_view ("")), 0xcbf29ce484222325ull);
    EXPECT_EQ (fnv1a64 (std::string_view ("a")), 0xaf63dc4c8601ec8cull);
    // Eight bytes, least significant first.
    const unsigned char bytes[8] = { 0x01, 0x02, 0, 0, 0, 0, 0, 0 };
    // The expected bytes are written out one by one, so the check holds whatever byte order the
    // machine stores integers in: 0x0201 is 01, 02, then six zeros.
    EXPECT_EQ (fnv1a64 (std::uint64_t { 0x0201 }), fnv1a64 (bytes, sizeof (bytes)));

    EXPECT_EQ (makeAssetMediaKey ("4f2a-77"), "asset:4f2a-77");

    TempDir dir;
    // create() also makes the missing Music folder. The key is built after the data is written,
    // because its size and time parts change with every such write.
    const auto file = dir.file ("Music/A Song.WAV");
    ASSERT_TRUE (file.create());
    ASSERT_TRUE (file.replaceWithData (std::string (1000, 'x').data(), 1000));
    const auto key = makeFileMediaKey (file);
    EXPECT_EQ (key, "file:" + file.getFullPathName() + "|size:1000|mtime:"
                        + juce::String (file.getLastModificationTime().toMilliseconds()));
    EXPECT_TRUE (key.contains ("A Song.WAV")); // letter case kept
    EXPECT_EQ (makeFileMediaKey (dir.file ("gone.wav")), "");
}

TEST (PlannerKeysTest, CueKeysHashLikeJuceAndApartBySlot)
{
    // The two keys differ by one trailing digit, so the hash of slot 30 is that of slot 3 times
    // 101 plus 48, the code of '0'.
    const auto key3 = makeCueKey ("set-1", "bank-a", 3);
    const auto key30 = makeCueKey ("set-1", "bank-a", 30);
    EXPECT_EQ (key3, "set-1|bank-a|3");
    EXPECT_NE (cueKeyHash (key3), cueKeyHash (key30));
    EXPECT_EQ (cueKeyHash (key3), cueKeyHash (makeCueKey ("set-1", "bank-a", 3)));

    // hash = hash x 101 + code point, modulo 2^64.
    std::uint64_t expected = 0;
    const juce::String accented (juce::CharPointer_UTF8 ("s\xc3\xa9t|b|3"));
    // Each step takes a whole code point, not a byte: the accented letter is two bytes in UTF-8
    // but adds 0xe9 once.
    for (auto p = accented.getCharPointer(); ! p.isEmpty(); ++p)
        expected = expected * 101 + (std::uint64_t) *p;
    // The sum is kept unsigned so that overflow wraps by definition, and only the result is read
    // as signed. A hash can therefore be negative.
    EXPECT_EQ (cueKeyHash (accented), (std::int64_t) expected);
}

TEST (HostMediaRegistryTest, IdsStartAtOneAndKeysKeepTheirIds)
{
    HostMediaRegistry registry;
    // An empty key gets 0 and uses up no id, so the first real key below still gets 1.
    EXPECT_EQ (registry.mediaIdFor (""), 0u);
    EXPECT_EQ (registry.mediaIdFor ("asset:a"), 1u);
    EXPECT_EQ (registry.mediaIdFor ("asset:b"), 2u);
    EXPECT_EQ (registry.mediaIdFor ("asset:a"), 1u);
    EXPECT_EQ (registry.mediaKeyOf (2), "asset:b");
    EXPECT_EQ (registry.mediaKeyOf (9), "");

    // Cue ids have a counter of their own: two media ids are already out, yet the first cue is 1.
    // The cue's hash may be negative.
    const auto cue = registry.upsertCue (-12345, 1);
    EXPECT_EQ (cue, 1u);
    EXPECT_EQ (registry.upsertCue (-12345, 1), cue);       // same media: same cue
    const auto moved = registry.upsertCue (-12345, 2);     // other media: a new cue
    EXPECT_EQ (moved, 2u);
    EXPECT_EQ (registry.mediaKeyOfCue (moved), "asset:b");
    // Forgetting returns the cue the hash stands for now, 2 and not the replaced 1. A second call
    // finds nothing and returns 0.
    EXPECT_EQ (registry.forgetCue (-12345), moved);
    EXPECT_EQ (registry.mediaKeyOfCue (moved), "");
    EXPECT_EQ (registry.forgetCue (-12345), 0u);
    EXPECT_EQ (registry.mediaIdFor ("asset:b"), 2u);       // media ids stay
}

// Gives each test its own temporary folder and database with five rows. Two rows can be found; the
// other three each miss one condition, so a lookup that drops a condition shows up as a wrong hit.
class DecodeFactsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a failed ASSERT here leaves SetUp at once, and gtest then does not run the
        // test body.
        if (! haveHostFixtureTools())
            GTEST_SKIP() << "sox, ffmpeg and sqlite3 are needed";
        ASSERT_TRUE (runSqlite (db, cueMetaTableSql()));
        // The rows that must be found have status 1 and meta_version 2. The doubled quote is SQL's
        // escape, so the stored key holds a single one.
        ASSERT_TRUE (runSqlite (
            db, "INSERT INTO cue_meta (media_key, status, media_asset_id, src_frames, src_rate, channels, lufs,"
                " auto_trim_start, auto_trim_end, seek_safe, meta_version) VALUES"
                " ('asset:ready', 1, 'ready', 441000, 44100, 2, -14.5, 120, 440000, 0, 2),"
                " ('asset:pending', 0, 'pending', 1, 48000, 2, 0, 0, 0, 1, 2),"
                " ('asset:failed', 2, 'failed', 1, 48000, 2, 0, 0, 0, 1, 2),"
                " ('asset:old', 1, 'old', 1, 48000, 2, 0, 0, 0, 1, 1),"
                " ('file:/m/It''s.wav|size:10|mtime:5', 1, '', 96000, 48000, 1, -20, 0, 0, 7, 2);"));
    }

    TempDir dir;
    // Must stay below `dir`: members are initialised in the order of declaration, and this one
    // calls into it.
    juce::File db = dir.file ("media.db");
};

TEST_F (DecodeFactsTest, OnlyReadyRowsOfTheCurrentVersionAreFound)
{
    PlannerMetaBackend backend (db);
    ASSERT_TRUE (backend.isOpen());
    // The row's values all differ from the column defaults (seek_safe is 0 where the default is
    // 1), so a column left unread cannot pass by chance.
    const auto facts = backend.fetchDecodeFacts ("asset:ready");
    ASSERT_TRUE (facts.valid);
    EXPECT_EQ (facts.mediaKey, "asset:ready");
    EXPECT_EQ (facts.mediaAssetId, "ready");
    EXPECT_EQ (facts.sourceFrames, 441000);
    EXPECT_EQ (facts.sourceRate, 44100.0);
    EXPECT_EQ (facts.channels, 2);
    EXPECT_EQ (facts.loudness, -14.5);
    EXPECT_EQ (facts.autoTrimStart, 120);
    EXPECT_EQ (facts.autoTrimEnd, 440000);
    EXPECT_FALSE (facts.seekSafe);
    EXPECT_EQ (facts.metaVersion, 2);

    // A file key, with a quote in it that must not reach the SQL text.
    const auto file = backend.fetchDecodeFacts ("file:/m/It's.wav|size:10|mtime:5");
    EXPECT_TRUE (file.valid);
    EXPECT_TRUE (file.seekSafe); // any value but 0

    // In turn: status 0, status 2, version 1 with a good status, and two keys that have no row.
    for (const char* key : { "asset:pending", "asset:failed", "asset:old", "asset:absent", "" })
        EXPECT_FALSE (backend.fetchDecodeFacts (key).valid) << key;
}

TEST_F (DecodeFactsTest, AMissingOrForeignDatabaseAnswersNotValid)
{
    PlannerMetaBackend missing (dir.file ("none/media.db"));
    EXPECT_FALSE (missing.isOpen());
    EXPECT_FALSE (missing.fetchDecodeFacts ("asset:ready").valid);
    EXPECT_FALSE (dir.file ("none/media.db").exists()); // nothing was created

    const auto other = dir.file ("other.db");
    ASSERT_TRUE (runSqlite (other, "CREATE TABLE t (x);"));
    // Opening does not look for the table, so a foreign SQLite file counts as open and the lack
    // shows only when facts are fetched.
    PlannerMetaBackend noTable (other);
    EXPECT_TRUE (noTable.isOpen());
    EXPECT_FALSE (noTable.fetchDecodeFacts ("asset:ready").valid);
}

TEST_F (DecodeFactsTest, EnsureDecodeFactsAsksTheDatabaseOnlyUntilTheRowIsFound)
{
    // Declared before the bundle, which is given a bare pointer to it, so that it is destroyed
    // after the bundle.
    PlannerMetaBackend backend (db);
    ShadowPlannerOptions options;
    options.metaSource = &backend;
    auto bundle = makeShadowPlannerHost (options, {});
    ASSERT_NE (bundle->metaBackend(), nullptr);
    auto& meta = *bundle->metaBackend();

    EXPECT_TRUE (bundle->ensureDecodeFacts ("asset:ready"));
    EXPECT_TRUE (bundle->ensureDecodeFacts ("asset:ready"));
    // The second call was answered from the facts the first one stored, without another prime.
    EXPECT_EQ (meta.primeCount(), 1u);
    MediaMetaRecord record;
    ASSERT_TRUE (meta.lookup ("asset:ready", record));
    EXPECT_EQ (record.src_frames, 441000);
    EXPECT_EQ (record.src_rate, 44100.0);
    EXPECT_EQ (record.channels, 2);
    EXPECT_EQ (record.bytes, 0);
    EXPECT_EQ (record.lufs, -14.5f);
    EXPECT_FALSE (record.seek_safe);

    EXPECT_FALSE (bundle->ensureDecodeFacts ("asset:pending"));
    EXPECT_FALSE (bundle->ensureDecodeFacts ("asset:pending"));
    // A miss is not remembered: each of the two calls primed again, 1 + 2 = 3.
    EXPECT_EQ (meta.primeCount(), 3u);
    EXPECT_FALSE (meta.lookup ("asset:pending", record));

    // A bundle without a metadata source has no backend to prime.
    auto bare = makeShadowPlannerHost ({}, {});
    EXPECT_FALSE (bare->ensureDecodeFacts ("asset:ready"));
}

} // namespace
} // namespace tarvelo::test
