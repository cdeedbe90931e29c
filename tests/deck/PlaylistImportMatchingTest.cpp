// M3U lines matched against a real media library: WAV files made by the
// test, imported into a real "media.db", the path index read from it by the
// deck's store, and a playlist file on disk naming them in different ways.
// Two files whose names differ only in case are each found by their exact
// path; a line that matches neither exactly is ambiguous; an absolute line
// with "." and ".." segments names the file they resolve to.
#include "deck/DeckQueueAdapter.h"
#include "deck/PlaylistFileFormat.h"
#include "library/MediaLibrary.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::deck;

namespace playlist_import_matching_test
{
class PlaylistImportMatchingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        ASSERT_TRUE (media().getChildFile ("sub").createDirectory());
        upper = importTone ("case/Tone.wav", 440.0);
        lower = importTone ("case/tone.wav", 880.0);
        emoji = importTone (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5 emoji.wav")), 660.0);
        ASSERT_EQ (library.getAssetCount(), 3);
        ASSERT_TRUE (store.playlistPathIdentities (index));
    }

    juce::File media() const { return dir.file ("media"); }

    juce::String importTone (const juce::String& relative, double hz)
    {
        const auto file = media().getChildFile (relative);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (test::writeWav (file, 44100.0, 1, 22050, test::sine (hz, 44100.0)));
        const auto id = library.importFile (file, {});
        EXPECT_TRUE (id.isNotEmpty()) << library.getLastError();
        return id;
    }

    test::TempDir dir;
    MediaLibrary library;
    DeckQueueAdapter store { library };
    PlaylistPathIndex index;
    juce::String upper, lower, emoji;
};

TEST_F (PlaylistImportMatchingTest, ExactPathsComeFirstAndAbsoluteLinesLoseTheirDotSegments)
{
    const auto root = media().getFullPathName();
    const auto emojiName = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5 emoji.wav"));
    const auto emojiUpper = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5 EMOJI.wav"));
    const struct
    {
        juce::String line;
        PlaylistEntryStatus status;
        juce::String asset; // the one asset of a Matched line
        int candidates;
    } cases[] = {
        { root + "/case/Tone.wav", PlaylistEntryStatus::Matched, upper, 1 },
        { root + "/case/tone.wav", PlaylistEntryStatus::Matched, lower, 1 },
        { root.replaceCharacter ('/', '\\') + "\\case\\Tone.wav", PlaylistEntryStatus::Matched, upper, 1 },
        { "file://" + root + "/case/tone.wav", PlaylistEntryStatus::Matched, lower, 1 },
        // Neither twin exactly: both are candidates.
        { root + "/case/TONE.wav", PlaylistEntryStatus::Ambiguous, {}, 2 },
        // A case-only mismatch with one file of that name still resolves.
        { root + "/" + emojiUpper, PlaylistEntryStatus::Matched, emoji, 1 },
        { root + "/" + emojiName, PlaylistEntryStatus::Matched, emoji, 1 },
        { root + "/sub/../" + emojiName, PlaylistEntryStatus::Matched, emoji, 1 },
        { root + "/./case/../case/tone.wav", PlaylistEntryStatus::Matched, lower, 1 },
        { root + "/sub/./../case/Tone.wav", PlaylistEntryStatus::Matched, upper, 1 },
        { "../media/sub/../" + emojiName, PlaylistEntryStatus::Matched, emoji, 1 },
        { "../media/case/Tone.wav", PlaylistEntryStatus::Matched, upper, 1 },
        { root + "/sub/" + emojiName, PlaylistEntryStatus::Unmatched, {}, 0 },
    };

    juce::String text ("#EXTM3U\n");
    for (const auto& c : cases)
        text << c.line << "\n";
    const auto listFile = dir.file ("lists/show.m3u8");
    ASSERT_TRUE (listFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (listFile.replaceWithText (text, false, false, "\n"));

    const auto result = parsePlaylistFile (listFile, index);
    ASSERT_TRUE (result.ok) << result.error;
    const auto& p = result.preview;
    ASSERT_EQ (p.entries.size(), std::size (cases));
    int matched = 0;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& entry = p.entries[i];
        EXPECT_EQ (entry.text, c.line);
        EXPECT_EQ (entry.status, c.status) << c.line << " -> " << entry.resolvedPath;
        EXPECT_EQ (entry.candidateAssetIds.size(), c.candidates) << c.line;
        if (c.status == PlaylistEntryStatus::Matched && entry.status == c.status)
        {
            EXPECT_EQ (entry.candidateAssetIds.joinIntoString (","), c.asset) << c.line;
            ASSERT_LT ((size_t) matched, p.items.size());
            EXPECT_EQ (p.items[(size_t) matched].mediaAssetId, c.asset) << c.line;
            ++matched;
        }
    }
    EXPECT_EQ (p.matchedCount, 11);
    EXPECT_EQ (p.ambiguousCount, 1);
    EXPECT_EQ (p.unmatchedCount, 1);
    EXPECT_EQ ((int) p.items.size(), p.matchedCount);
    EXPECT_TRUE (p.canImport);
}

// Only the two twins, as an operator's playlist of them would be: both are
// taken, each as itself.
TEST_F (PlaylistImportMatchingTest, APlaylistOfTwoCaseTwinsImportsBoth)
{
    const auto root = media().getFullPathName();
    const auto listFile = dir.file ("twins.m3u");
    ASSERT_TRUE (listFile.replaceWithText (root + "/case/Tone.wav\n" + root + "/case/tone.wav\n", false, false, "\n"));
    const auto result = parsePlaylistFile (listFile, index);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.preview.matchedCount, 2);
    EXPECT_EQ (result.preview.ambiguousCount, 0);
    EXPECT_EQ (result.preview.duplicateCount, 0);
    EXPECT_TRUE (result.preview.canImport);
    ASSERT_EQ (result.preview.items.size(), 2u);
    EXPECT_EQ (result.preview.items[0].mediaAssetId, upper);
    EXPECT_EQ (result.preview.items[1].mediaAssetId, lower);
}
} // namespace playlist_import_matching_test
