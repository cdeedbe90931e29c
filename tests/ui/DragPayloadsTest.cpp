/*
 * Checks the text payloads that carry a drag's content between widgets. The first test writes
 * payloads and reads them back, the second feeds broken or foreign texts to the decoders, and the
 * third compares a queue row with the list it came from. The prefix tells the kinds apart, so a
 * decoder has to turn down texts of another kind.
 */
#include "ui/cartwall/DragPayloads.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (DragPayloadsTest, WrittenPayloadsReadBack)
{
    EXPECT_EQ (makeMediaDragPayload ("a1"), juce::String ("tarvelo-media:a1"));
    EXPECT_EQ (decodeMediaDragPayload (makeMediaDragPayload ("a1")), juce::StringArray ("a1"));
    EXPECT_EQ (decodeMediaDragPayload (makeMultiMediaDragPayload ({ "a1", "b2", "c3" })),
               juce::StringArray ({ "a1", "b2", "c3" }));
    EXPECT_EQ (makeDeckQueueRowDragPayload (7, "m9"), juce::String ("tarvelo-deck-queue-row:7:m9"));
    // A queue row can also be read as media: the id is returned and the row number is left out.
    EXPECT_EQ (decodeMediaDragPayload (makeDeckQueueRowDragPayload (7, "m9")), juce::StringArray ("m9"));
    EXPECT_EQ (decodeMediaFolderDragPayload (makeMediaFolderDragPayload ("f-12")), juce::String ("f-12"));
    EXPECT_EQ (decodeFolderReorderDragPayload (makeFolderReorderDragPayload ("f-12")), juce::String ("f-12"));

    EXPECT_EQ (makeCartDragPayload (3, 4, false), juce::String ("tarvelo:3:4"));
    EXPECT_EQ (makeCartDragPayload (3, 4, true), juce::String ("tarvelo-cart:3:4"));
    // The flag changes only the prefix, so both forms must decode to the same reference.
    for (bool shift : { false, true })
        EXPECT_EQ (decodeCartDragPayload (makeCartDragPayload (39, 23, shift)), (CartDragRef { 39, 23 }));
}

TEST (DragPayloadsTest, MalformedPayloadsDoNotDecode)
{
    // Covers missing, extra and non-numeric parts, a space, a minus sign, a number too large for
    // 32 bits, a prefix in the wrong case and another kind's prefix.
    const char* notCarts[] = {
        "tarvelo:3:x", "tarvelo:3:4:5", "tarvelo:3", "tarvelo::4", "tarvelo:3:", "tarvelo: 3:4", "tarvelo:-3:4",
        "tarvelo:99999999999:1", "TARVELO:3:4", "tarvelo-cart:", "tarvelo-media:3:4", "",
    };
    for (auto* text : notCarts)
        EXPECT_FALSE (decodeCartDragPayload (text).has_value()) << text;

    // Empty ids are dropped, so "a,,b," gives two. A payload without an id gives an empty list and
    // not a list holding an empty string.
    const std::pair<const char*, juce::StringArray> media[] = {
        { "tarvelo-media-multi:a,,b,", juce::StringArray ({ "a", "b" }) },
        { "tarvelo-media:", {} },
        { "tarvelo-deck-queue-row:7:", {} },
        { "tarvelo-deck-queue-row:7", {} },
        { "tarvelo:3:4", {} },
        { "Tarvelo-media:a1", {} },
        { "tarvelo-saved-playlist-items", {} },
    };
    for (auto& [text, ids] : media)
        EXPECT_EQ (decodeMediaDragPayload (text), ids) << text;

    EXPECT_FALSE (decodeMediaFolderDragPayload ("tarvelo-media-folder:").has_value());
    // The two folder payloads differ only in their prefix, and neither decoder accepts the other's
    // text.
    EXPECT_FALSE (decodeFolderReorderDragPayload ("tarvelo-media-folder:f1").has_value());
    EXPECT_FALSE (decodeMediaFolderDragPayload ("tarvelo-folder-reorder:f1").has_value());
}

TEST (DragPayloadsTest, DeckQueueRowsMustStillMatchTheirList)
{
    // Row i holds the id "m" followed by i, so row 7 matches m7 and no other id.
    juce::StringArray rows;
    for (int i = 0; i < 10; ++i)
        rows.add ("m" + juce::String (i));

    // The row number must be a valid index, so 10 fails in a list of ten, and an id that is given
    // must equal the one now in that row.
    const std::pair<const char*, std::optional<int>> cases[] = {
        { "tarvelo-deck-queue-row:7:m7", 7 },
        { "tarvelo-deck-queue-row:7:", 7 },  // no id: accepted by its own list
        { "tarvelo-deck-queue-row:7", 7 },
        { "tarvelo-deck-queue-row:7:m3", std::nullopt },  // the row moved since the drag began
        { "tarvelo-deck-queue-row:10:m10", std::nullopt },
        { "tarvelo-deck-queue-row::m7", std::nullopt },
        { "tarvelo-deck-queue-row:x:m7", std::nullopt },
        { "tarvelo-media:m7", std::nullopt },
    };
    for (auto& [text, row] : cases)
        EXPECT_EQ (decodeDeckQueueRowDragPayload (text, rows), row) << text;
}
