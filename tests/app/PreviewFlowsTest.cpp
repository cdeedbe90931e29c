// The preview on the main controller, over a real media library and a real
// preview player: the library's "Preview" of an asset with and without its
// file, the row titles, the player's notifications reaching the playlist, and
// the strip that shows what previews, where, with its Stop.
#include "app/deck/PreviewFlows.h"

#include "library/MediaLibrary.h"

#include "AppTestSupport.h"
#include "library/LibraryTestSupport.h"
#include "support/GuiSession.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (PreviewFlowsTest, TheLibrarysPreviewPlaysTheAssetsFileOrSaysItIsMissing)
{
    if (! haveLibraryTools())
        GTEST_SKIP() << "needs sqlite3 and jq";
    ASSERT_TRUE (ensureGuiSession()); // the strip's button clicks through the message loop
    TempDir dir;
    const auto root = dir.file ("Tarvelo");
    const auto tone = dir.file ("tone.wav");
    ASSERT_TRUE (writeWav (tone, 48000.0, 2, 4800, sine (440.0, 48000.0)));
    {
        MediaLibrary maker;
        ASSERT_TRUE (maker.open (root)) << maker.getLastError();
        ASSERT_TRUE (maker.close());
    }
    ASSERT_TRUE (sqliteRun (root.getChildFile ("media.db"),
                            assetInsertSql ("media_00000000pv1", tone.getFullPathName())
                                + assetInsertSql ("media_00000000pv2", "/gone.wav")
                                + "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES "
                                  "('var_0000000000p1', 'media_00000000pv1', 'source_reference', '"
                                + tone.getFullPathName()
                                + "'), ('var_0000000000p2', 'media_00000000pv2', 'source_reference', '/gone.wav');"));
    MediaLibrary library;
    ASSERT_TRUE (library.open (root)) << library.getLastError();

    PreviewMixer mixer;
    juce::StringArray statuses;
    std::atomic<std::int32_t> previewBus { 1 }; // the engine mixes it into Headphones/Cue
    PreviewFlows flows ({ mixer, library, previewBus }, { [&] (const juce::String& text) { statuses.add (text); } });
    const auto& strip = flows.getStrip();
    auto& player = flows.getPlayer();
    player.setDispatcher ([] (std::function<void()>) {});
    player.setUseAsyncLoad (false);
    const auto& rows = flows.getPlaylist().getItems();

    flows.previewAsset ("media_00000000pv2", "Gone");
    EXPECT_EQ (statuses, juce::StringArray ("Preview: media not found for asset media_00000000pv2"));
    EXPECT_TRUE (rows.empty());
    EXPECT_EQ (player.getPreviewState(), PreviewState::Idle);
    EXPECT_FALSE (strip.isVisible());

    flows.previewAsset ("media_00000000pv1", {});
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].title, "tone.wav") << "no title: the file name with its extension";
    EXPECT_EQ (rows[0].mediaAssetId, "media_00000000pv1");
    EXPECT_EQ (player.getPreviewState(), PreviewState::Playing);
    EXPECT_EQ (player.getCurrentPath(), tone.getFullPathName());
    flows.previewAsset ("media_00000000pv1", "Named");
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[1].title, "Named");
    EXPECT_EQ (flows.getPlaylist().getCurrentIndex(), 1);

    // The strip names what plays; on the cue output it says nothing more,
    // on Master (no Headphones/Cue output) it says so.
    EXPECT_TRUE (strip.isVisible());
    EXPECT_EQ (strip.titleText(), "Preview: Named");
    EXPECT_EQ (strip.routeText(), "");
    EXPECT_EQ (strip.timeText(), "0:00 / 0:00");
    previewBus.store (0);
    flows.refreshStrip();
    EXPECT_EQ (strip.routeText(), "Preview on Master");
    previewBus.store (-1);
    flows.refreshStrip();
    EXPECT_EQ (strip.routeText(), "Preview not heard: no output");

    // The player's notifications reach the playlist.
    player.onDurationKnown (tone, 0.1);
    EXPECT_DOUBLE_EQ (rows[0].durationSeconds, 0.1);
    EXPECT_DOUBLE_EQ (rows[1].durationSeconds, 0.1);
    player.onPlaybackFinished();
    EXPECT_TRUE (rows[1].played);

    // The strip's Stop stops it and the strip goes; a panic stops it too.
    player.play();
    flows.refreshStrip();
    ASSERT_TRUE (strip.isVisible());
    const_cast<PreviewStripComponent&> (strip).getStopButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return player.getPreviewState() == PreviewState::Stopped; }));
    EXPECT_FALSE (strip.isVisible());
    player.play();
    flows.refreshStrip();
    EXPECT_TRUE (strip.isVisible());
    flows.stop();
    EXPECT_EQ (player.getPreviewState(), PreviewState::Stopped);
    EXPECT_FALSE (strip.isVisible());
}

// Along the bottom of the open Set list sidebar, else over the cart wall's
// bottom left corner.
TEST (PreviewFlowsTest, TheStripSitsUnderTheSetListOrOverTheCartWallsCorner)
{
    const juce::Rectangle<int> cartwall (242, 130, 1200, 800);
    EXPECT_EQ (PreviewFlows::stripBoundsIn ({ 0, 30, 236, 1020 }, cartwall), juce::Rectangle<int> (6, 1004, 224, 40));
    EXPECT_EQ (PreviewFlows::stripBoundsIn ({ 0, 30, 28, 1020 }, cartwall), juce::Rectangle<int> (242, 890, 380, 40));
    EXPECT_EQ (PreviewFlows::stripBoundsIn ({}, { 0, 0, 300, 200 }), juce::Rectangle<int> (0, 160, 300, 40));
}

TEST (PreviewFlowsTest, TheStoredVolumeIsReadAsAClampedGain)
{
    struct Case
    {
        const char* text;
        float gain;
    };
    for (const auto& c : { Case { "", 1.0f }, Case { "loud", 1.0f }, Case { "0.5", 0.5f }, Case { " 1.25 ", 1.25f },
                           Case { "7", 2.0f }, Case { "-3", 0.0f } })
        EXPECT_FLOAT_EQ (PreviewFlows::parseVolumeSetting (c.text), c.gain) << '"' << c.text << '"';
}
