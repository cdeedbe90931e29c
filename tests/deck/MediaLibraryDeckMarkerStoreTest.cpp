// The deck marker store over a real "media.db": markers go in and come back
// field for field, every change addresses the marker by its uid, a stale
// view deletes nothing, and a closed library reads as a failure.
#include "deck/MediaLibraryDeckMarkerStore.h"
#include "library/MediaLibrary.h"

#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The media asset that the tests attach their markers to; SetUp puts its row into the database
// first, under this same id.
constexpr const char* asset = "media_0000000000d1";

// Opens a fresh library in a temporary folder for each test. The order of the members matters: the
// store is built from the library, so the library has to be declared before it and is destroyed
// after it.
class MediaLibraryDeckMarkerStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without the command
        // line tools reports a skip instead of a failure.
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        // The folder starts out empty, so the library has to be opened before a row can be
        // inserted into its database.
        ASSERT_TRUE (library.open (root())) << library.getLastError();
        ASSERT_TRUE (sqliteRun (library.getDatabaseFile(), assetInsertSql (asset, "/d.wav")));
    }

    // Leaves markerType, id and cueUid as a new DeckMarker has them. The first test reads such a
    // marker back as hotCueType, with an id and a uid filled in.
    static deck::DeckMarker hotCue (int slot, double seconds, const juce::String& label, std::uint32_t colour)
    {
        deck::DeckMarker m;
        m.hotIndex = slot;
        m.positionSeconds = seconds;
        m.label = label;
        m.colour = colour;
        return m;
    }

    // Reads the table with plain SQL and not through the store, so a mistake shared by the store's
    // writing and reading still shows. Sorting by hot_index puts a cue point with index -1 in
    // front of the hot cues.
    juce::String rowsOnDisk() const
    {
        return sqliteAnswer (library.getDatabaseFile(),
                             "SELECT group_concat(marker_type || ':' || hot_index || ':' || position_seconds || ':' || "
                             "label || ':' || color, ' ') FROM (SELECT * FROM media_cue_markers ORDER BY hot_index);");
    }

    juce::File root() const { return dir.file ("Tarvelo"); }

    TempDir dir;
    MediaLibrary library;
    deck::MediaLibraryDeckMarkerStore store { library };
};
} // namespace

TEST_F (MediaLibraryDeckMarkerStoreTest, MarkersComeBackFieldForFieldAndChangeByTheirUid)
{
    ASSERT_TRUE (store.addMarker (asset, hotCue (3, 1.25, "Drop", 0xFF5F86C9u)));
    EXPECT_FALSE (store.addMarker (asset, hotCue (3, 9.0, "Taken", 0xFF000000u))) << "one marker per slot";
    // A cue point takes no hot cue slot, so its index is -1. Its empty label checks that an empty
    // text survives the round trip.
    auto cuePoint = hotCue (-1, 0.5, {}, 0xFFFFFFFFu);
    cuePoint.markerType = deck::DeckMarker::cuePointType;
    ASSERT_TRUE (store.addMarker (asset, cuePoint));

    auto read = store.markersOf (asset);
    ASSERT_TRUE (read.ok);
    ASSERT_EQ (read.markers.size(), 2u);
    EXPECT_EQ (read.markers[0].markerType, 2) << "the library's order: type descending";
    const auto cue = read.markers[1];
    // hotCue set neither id nor uid, so both were given on insertion; 36 is the length of a UUID
    // written with hyphens.
    EXPECT_GT (cue.id, 0);
    EXPECT_EQ (cue.cueUid.length(), 36);
    EXPECT_EQ (cue.markerType, deck::DeckMarker::hotCueType);
    EXPECT_EQ (cue.hotIndex, 3);
    EXPECT_DOUBLE_EQ (cue.positionSeconds, 1.25);
    EXPECT_EQ (cue.label, "Drop");
    EXPECT_EQ (cue.colour, 0xFF5F86C9u);

    // The three calls share one view read before the first of them. After the move its position of
    // 1.25 is out of date, yet the label and colour changes must still succeed.
    EXPECT_TRUE (store.moveMarker (asset, cue, 2.5));
    EXPECT_TRUE (store.setLabel (asset, cue, "Chorus"));
    EXPECT_TRUE (store.setColour (asset, cue, 0xFFBF72A5u));
    // Colours are stored as unsigned decimals: 0xFFBF72A5 is 4290736805, which would not fit a
    // signed 32-bit integer. The empty label shows as two colons in a row.
    EXPECT_EQ (rowsOnDisk(), "2:-1:0.5::4294967295 1:3:2.5:Chorus:4290736805");
}

TEST_F (MediaLibraryDeckMarkerStoreTest, AStaleViewDeletesNothingAndAClosedLibraryReadsAsAFailure)
{
    ASSERT_TRUE (store.addMarker (asset, hotCue (0, 1.0, "1", 0xFFC4675Bu)));
    const auto shown = store.markersOf (asset).markers.at (0);
    ASSERT_TRUE (store.moveMarker (asset, shown, 1.5)); // another writer
    // The view still says 1.0 while the row now says 1.5, so the delete is refused. Unlike a move
    // or a label change, a delete also compares what the caller saw.
    EXPECT_FALSE (store.deleteMarker (asset, shown));
    auto moved = store.markersOf (asset).markers.at (0);
    EXPECT_DOUBLE_EQ (moved.positionSeconds, 1.5);
    // Differs from the stored marker in its uid alone. The id is still right, so the refusal shows
    // that the id is not what finds the row.
    auto unknown = moved;
    unknown.cueUid = "00000000-0000-0000-0000-000000000000";
    EXPECT_FALSE (store.moveMarker (asset, unknown, 2.0));
    EXPECT_TRUE (store.deleteMarker (asset, moved));
    EXPECT_TRUE (store.markersOf (asset).ok);
    EXPECT_TRUE (store.markersOf (asset).markers.empty());

    ASSERT_TRUE (library.close());
    // An asset without markers gave ok with an empty list just above. A closed library gives an
    // empty list too, so callers have to look at ok to tell the two apart.
    const auto closed = store.markersOf (asset);
    EXPECT_FALSE (closed.ok);
    EXPECT_TRUE (closed.markers.empty());
    EXPECT_FALSE (store.addMarker (asset, hotCue (1, 1.0, "2", 0xFFB07F3Du)));
}
