// Cue markers: free slots, durable identities, stale views and reads that
// fail.
#include "LibraryTestSupport.h"

#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr const char* markerAsset = "media_0000000000a1";

// The database is made by one library, filled from outside, and opened for the test only by
// openLibrary, so a test can change the tables before its library sees them.
class MediaLibraryCueMarkersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        {
            MediaLibrary maker;
            ASSERT_TRUE (maker.open (root())) << maker.getLastError();
            // The maker is closed before the outside write, so the asset row goes into a finished
            // schema with no other connection open.
            ASSERT_TRUE (maker.close());
        }
        ASSERT_TRUE (sqliteRun (db(), assetInsertSql (markerAsset, "/a.wav")));
    }

    void openLibrary() { ASSERT_TRUE (library.open (root())) << library.getLastError(); }

    // Builds a marker that is not stored yet. Its id and uid are left at their defaults for the
    // insert to fill in; a hot index of -1 means that it has no slot.
    static MediaCueMarkerRow marker (int type, int hotIndex, double position, const juce::String& label = {},
                                     std::uint32_t colour = 0)
    {
        MediaCueMarkerRow m;
        m.mediaAssetId = markerAsset;
        m.markerType = type;
        m.hotIndex = hotIndex;
        m.positionSeconds = position;
        m.label = label;
        m.colour = colour;
        return m;
    }

    // Puts the whole table into one text, ordered by id, so that two snapshots are equal only when
    // no row was added, removed or changed, identities included.
    juce::String rowsOnDisk() const
    {
        return sqliteAnswer (db(), "SELECT group_concat(id || ':' || marker_type || ':' || hot_index || ':' || "
                                   "position_seconds || ':' || label || ':' || color || ':' || cue_uid, ' ') FROM "
                                   "(SELECT * FROM media_cue_markers ORDER BY id);");
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }

    TempDir dir;
    MediaLibrary library;
};
} // namespace

TEST_F (MediaLibraryCueMarkersTest, AMarkerIsBornInAFreeSlotOnlyWithAFreshIdentity)
{
    openLibrary();
    auto first = marker (1, 3, 12.5, "Intro", 0xff00ff00u);
    first.uid = "caller-uid-is-ignored";
    ASSERT_TRUE (library.insertCueMarkerIfFree (first));
    // The insert writes the new row id and the uid back into the caller's marker. 36 is the length
    // of a UUID with its hyphens.
    EXPECT_GT (first.id, 0);
    EXPECT_EQ (first.uid.length(), 36);
    EXPECT_NE (first.uid, "caller-uid-is-ignored");
    const auto stored = rowsOnDisk();

    // An occupied slot answers false and leaves its marker as it was.
    auto second = marker (1, 3, 40.0, "Other");
    // The slot is the pair of marker type and hot index, here 1 and 3. Position and label play no
    // part in whether it is taken.
    EXPECT_FALSE (library.insertCueMarkerIfFree (second));
    EXPECT_EQ (rowsOnDisk(), stored);

    // One marker without a slot per type.
    auto loose = marker (0, -1, 1.0);
    ASSERT_TRUE (library.insertCueMarkerIfFree (loose));
    auto looseAgain = marker (0, -1, 2.0);
    // Type 0 with index -1 counts as one place too, so a second such marker is refused even at
    // another position.
    EXPECT_FALSE (library.insertCueMarkerIfFree (looseAgain));

    // Unknown assets and closed libraries write nothing.
    auto orphan = marker (1, 0, 1.0);
    orphan.mediaAssetId = "media_ffffffffffff";
    EXPECT_FALSE (library.insertCueMarkerIfFree (orphan));
    orphan.mediaAssetId = "";
    EXPECT_FALSE (library.insertCueMarkerIfFree (orphan));
}

TEST_F (MediaLibraryCueMarkersTest, MarkersReadHotCuesFirstInSlotOrderWithUnsignedColours)
{
    openLibrary();
    // The elements of the braced list are const, while the insert writes the id and uid back, so
    // the loop takes each marker as a copy.
    for (auto m : { marker (0, -1, 5.0, "memo", 0x80102030u), marker (1, 2, 3.0, "c", 0xffffffffu),
                    marker (1, 0, 9.0, "a", 0xff112233u), marker (2, -1, 7.0, "loop") })
        ASSERT_TRUE (library.insertCueMarkerIfFree (m));

    // The flag starts as true, so the check below passes only if a good read clears it.
    bool failed = true;
    const auto read = library.getCueMarkers (markerAsset, &failed);
    EXPECT_FALSE (failed);
    ASSERT_EQ (read.size(), 4u);
    juce::StringArray order;
    for (const auto& m : read)
        order.add (juce::String (m.markerType) + "/" + juce::String (m.hotIndex) + "/" + m.label);
    // Types run from high to low and, within type 1, slots from low to high. Neither insertion nor
    // position decides: "a" at 9.0 s stands before "c" at 3.0 s.
    EXPECT_EQ (order.joinIntoString (" "), "2/-1/loop 1/0/a 1/2/c 0/-1/memo");
    EXPECT_EQ (read[1].colour, 0xff112233u);
    EXPECT_EQ (read[2].colour, 0xffffffffu);
    EXPECT_EQ (read[3].colour, 0x80102030u);
    EXPECT_EQ (read[1].mediaAssetId, markerAsset);
    // A colour with its top bit set must be stored as a positive number. Bound as a signed 32-bit
    // value, 0xffffffff would be in the table as -1.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT color FROM media_cue_markers WHERE label = 'c';"), "4294967295");

    // Only the colour: the label stays.
    ASSERT_TRUE (library.updateCueMarkerLabelColour (read[1], std::nullopt, 0xfe000001u));
    ASSERT_TRUE (library.updateCueMarkerLabelColour (read[2], juce::String ("renamed"), std::nullopt));
    EXPECT_FALSE (library.updateCueMarkerLabelColour (read[1], std::nullopt, std::nullopt));
    auto unknown = read[1];
    // The row id is still the right one, so the refusal shows that an update must match the uid.
    unknown.uid = "00000000-0000-4000-8000-000000000000";
    EXPECT_FALSE (library.updateCueMarkerLabelColour (unknown, juce::String ("x"), std::nullopt));
    const auto again = library.getCueMarkers (markerAsset);
    EXPECT_EQ (again[1].label, "a");
    EXPECT_EQ (again[1].colour, 0xfe000001u);
    EXPECT_EQ (again[2].label, "renamed");
    EXPECT_EQ (again[2].colour, 0xffffffffu);

    bool flag = true;
    // An empty asset id is an empty answer and not a failure, so the flag is cleared.
    EXPECT_TRUE (library.getCueMarkers ("", &flag).empty());
    EXPECT_FALSE (flag);
}

TEST_F (MediaLibraryCueMarkersTest, MovesFollowTheIdentityAndStaleDeletesAreRefused)
{
    openLibrary();
    auto hot = marker (1, 4, 10.0, "drop");
    ASSERT_TRUE (library.insertCueMarkerIfFree (hot));
    // This copy is kept as the view of a caller that does not see the later move.
    const auto asRead = library.getCueMarkers (markerAsset).front();

    auto stranger = asRead;
    // Only the uid differs here; row id, asset and slot are those of the real marker, and the move
    // is still refused.
    stranger.uid = "00000000-0000-4000-8000-000000000000";
    EXPECT_FALSE (library.moveCueMarker (stranger, 1.0));

    // A view read before the move no longer deletes the marker.
    ASSERT_TRUE (library.moveCueMarker (asRead, 11.25));
    EXPECT_FALSE (library.deleteCueMarker (asRead));
    auto current = library.getCueMarkers (markerAsset).front();
    EXPECT_EQ (current.uid, asRead.uid);
    EXPECT_EQ (current.id, asRead.id);
    EXPECT_DOUBLE_EQ (current.positionSeconds, 11.25);

    auto nearly = current;
    // The position is compared exactly. Doubles near 11.25 lie far closer together than 1e-9, so
    // the sum is another value and the delete finds no match.
    nearly.positionSeconds += 1e-9;
    EXPECT_FALSE (library.deleteCueMarker (nearly));
    EXPECT_TRUE (library.deleteCueMarker (current));
    EXPECT_TRUE (library.getCueMarkers (markerAsset).empty());
    // Deleting the same marker twice answers false the second time, because no row is left to
    // match.
    EXPECT_FALSE (library.deleteCueMarker (current));
}

TEST_F (MediaLibraryCueMarkersTest, AnUpsertKeepsTheSlotsRowAndIdentity)
{
    openLibrary();
    auto original = marker (1, 1, 2.0, "old", 0xff000000u);
    ASSERT_TRUE (library.insertCueMarkerIfFree (original));

    auto replacement = marker (1, 1, 8.0, "new", 0xffabcdefu);
    // Where the insert would refuse an occupied slot, the upsert rewrites its row in place and
    // hands the existing id and uid back, so references to the old marker stay valid.
    ASSERT_TRUE (library.upsertCueMarker (replacement));
    EXPECT_EQ (replacement.id, original.id);
    EXPECT_EQ (replacement.uid, original.uid);
    const auto read = library.getCueMarkers (markerAsset);
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].label, "new");
    EXPECT_EQ (read[0].colour, 0xffabcdefu);
    EXPECT_DOUBLE_EQ (read[0].positionSeconds, 8.0);

    auto elsewhere = marker (1, 2, 3.0);
    ASSERT_TRUE (library.upsertCueMarker (elsewhere));
    // In a free slot the upsert acts as an insert and makes a new identity.
    EXPECT_NE (elsewhere.uid, original.uid);
    EXPECT_EQ (elsewhere.uid.length(), 36);
}

// Two rows with valid texts precede the broken one, so the read can fail after it has already
// collected markers. The definition is changed in sqlite_master because the label is a generated
// column, computed when it is read.
TEST_F (MediaLibraryCueMarkersTest, AFailedReadReturnsNothingSetsTheFlagAndSaysWhy)
{
    // Labels read through json() from a column that holds one broken text.
    ASSERT_TRUE (sqliteRun (db(), "DROP TABLE media_cue_markers;"
                                  "CREATE TABLE media_cue_markers (id INTEGER PRIMARY KEY,"
                                  " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,"
                                  " marker_type INTEGER NOT NULL, position_seconds REAL NOT NULL,"
                                  " hot_index INTEGER NOT NULL DEFAULT -1, raw_label TEXT NOT NULL DEFAULT '',"
                                  " label TEXT GENERATED ALWAYS AS (raw_label) VIRTUAL, color INTEGER NOT NULL DEFAULT 0,"
                                  " created_at TEXT NOT NULL DEFAULT '', cue_uid TEXT NOT NULL DEFAULT '');"
                                  "CREATE UNIQUE INDEX idx_media_cue_markers_cue_uid ON media_cue_markers(cue_uid) WHERE cue_uid <> '';"
                                  "INSERT INTO media_cue_markers (media_asset_id, marker_type, position_seconds, hot_index,"
                                  " raw_label, cue_uid) VALUES ('media_0000000000a1', 1, 1.0, 0, '\"a\"', 'u-1'),"
                                  " ('media_0000000000a1', 1, 2.0, 1, '\"b\"', 'u-2'),"
                                  " ('media_0000000000a1', 1, 3.0, 2, '{broken', 'u-3');"
                                  "PRAGMA writable_schema = ON;"
                                  "UPDATE sqlite_master SET sql = replace(sql, 'AS (raw_label)', 'AS (json(raw_label))')"
                                  " WHERE name = 'media_cue_markers';"));
    // The library opens after the tables were rewritten, so its connection works from the changed
    // definition. The open succeeds, since the broken text matters only when labels are computed.
    openLibrary();

    // The logger is made after the open, so the single line expected below belongs to the read.
    CapturingLogger log;
    bool failed = false;
    // Markers read before the error are dropped, so a caller cannot mistake part of the list for
    // the whole.
    EXPECT_TRUE (library.getCueMarkers (markerAsset, &failed).empty());
    EXPECT_TRUE (failed);
    const auto lines = log.lines();
    ASSERT_EQ (lines.size(), 1);
    // Only the text around the row count is compared; how many rows came back before the error is
    // left open.
    EXPECT_TRUE (lines[0].startsWith ("MediaLibrary: cue-marker read failed after ")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith (" row(s) for asset media_0000000000a1: malformed JSON")) << lines[0];

    // A statement that cannot even be prepared.
    library.withConnection ([] (SQLiteDatabase& connection) { return connection.exec ("DROP TABLE media_cue_markers;"); });
    // The flag is set back before each read, so that every failure has to raise it anew.
    failed = false;
    EXPECT_TRUE (library.getCueMarkers (markerAsset, &failed).empty());
    EXPECT_TRUE (failed);
    // The log still holds the line of the first failure, so this looks for one message among
    // several.
    EXPECT_TRUE (log.contains ("MediaLibrary: cue-marker read could not be prepared for asset media_0000000000a1: no "
                               "such table: media_cue_markers"));

    // A closed library reads nothing and says so.
    ASSERT_TRUE (library.close());
    failed = false;
    EXPECT_TRUE (library.getCueMarkers (markerAsset, &failed).empty());
    EXPECT_TRUE (failed);
}
