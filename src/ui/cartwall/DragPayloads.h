#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarvelo
{

// Text descriptions of in-app drags: a type prefix followed by its fields.
// Prefixes are compared case-sensitively with "starts with".
namespace dragPayload
{
    inline constexpr const char* media = "tarvelo-media:";
    inline constexpr const char* mediaMulti = "tarvelo-media-multi:";
    inline constexpr const char* deckQueueRow = "tarvelo-deck-queue-row:";
    inline constexpr const char* mediaFolder = "tarvelo-media-folder:";
    inline constexpr const char* folderReorder = "tarvelo-folder-reorder:";
    inline constexpr const char* cart = "tarvelo-cart:";
    inline constexpr const char* cartDefault = "tarvelo:";
    inline constexpr const char* savedPlaylistItems = "tarvelo-saved-playlist-items";
}

juce::String makeMediaDragPayload (const juce::String& mediaId);
// Two or more ids, in row order.
juce::String makeMultiMediaDragPayload (const juce::StringArray& mediaIds);
juce::String makeDeckQueueRowDragPayload (int row, const juce::String& mediaId);
juce::String makeMediaFolderDragPayload (const juce::String& folderId);
juce::String makeFolderReorderDragPayload (const juce::String& folderId);
// "tarvelo:" normally, "tarvelo-cart:" when Shift was held at the press.
juce::String makeCartDragPayload (int bank, int slot, bool shiftHeld);

// The media ids a description carries (one media item, several, or a deck
// queue row's id); empty ids are dropped; other descriptions give none.
juce::StringArray decodeMediaDragPayload (const juce::String& description);

struct CartDragRef
{
    int bank = 0;
    int slot = 0;
    bool operator== (const CartDragRef&) const = default;
};
// A cue pad drag ("tarvelo:" or "tarvelo-cart:" followed by exactly two
// fields of decimal digits, bank and slot).
std::optional<CartDragRef> decodeCartDragPayload (const juce::String& description);

// The row of a deck queue drag as seen by a list whose rows hold these media
// ids: the row must exist, and a non-empty id must still match that row
// (else the row moved since the drag began).
std::optional<int> decodeDeckQueueRowDragPayload (const juce::String& description,
                                                  const juce::StringArray& rowMediaIds);

// The folder id of a library folder or folder reordering drag (none when
// empty or of another kind).
std::optional<juce::String> decodeMediaFolderDragPayload (const juce::String& description);
std::optional<juce::String> decodeFolderReorderDragPayload (const juce::String& description);

} // namespace tarvelo
