/*
 * Builds the texts that drags carry and takes them apart again, in matching make and decode
 * functions. A decoder strips a known prefix first and then reads the fields behind it; a text
 * with another prefix gives an empty result, so a drop target can try one decoder after another.
 * No prefix used here is the beginning of another, because each ends in its own colon, so the
 * order of the prefix tests does not matter.
 */
#include "ui/cartwall/DragPayloads.h"

#include <limits>

namespace tarvelo
{
namespace
{

// A non-negative int written in decimal digits only (no sign, no spaces);
// values past the int range do not decode.
std::optional<int> parseDecimal (const juce::String& text)
{
    // Empty text needs its own test: containsOnly accepts it, and the loop would then return 0.
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    long long value = 0;
    for (auto c : text)
    {
        value = value * 10 + (c - '0');
        // Tested after each digit, so the long long cannot overflow however long the text is:
        // "2147483647" decodes, "2147483648" does not.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return (int) value;
}

std::optional<juce::String> restAfter (const juce::String& description, const char* prefix)
{
    if (! description.startsWith (prefix))
        return std::nullopt;
    // strlen counts bytes and substring counts characters; the two agree because the prefixes are
    // plain ASCII.
    return description.substring ((int) std::strlen (prefix));
}

std::optional<juce::String> nonEmptyRest (const juce::String& description, const char* prefix)
{
    auto rest = restAfter (description, prefix);
    if (! rest.has_value() || rest->isEmpty())
        return std::nullopt;
    return rest;
}

} // namespace

juce::String makeMediaDragPayload (const juce::String& id)          { return dragPayload::media + id; }
// decodeMediaDragPayload splits at the commas, so an id must not contain one.
juce::String makeMultiMediaDragPayload (const juce::StringArray& ids) { return dragPayload::mediaMulti + ids.joinIntoString (","); }
juce::String makeMediaFolderDragPayload (const juce::String& id)    { return dragPayload::mediaFolder + id; }
juce::String makeFolderReorderDragPayload (const juce::String& id)  { return dragPayload::folderReorder + id; }

juce::String makeDeckQueueRowDragPayload (int row, const juce::String& mediaId)
{
    return dragPayload::deckQueueRow + juce::String (row) + ":" + mediaId;
}

juce::String makeCartDragPayload (int bank, int slot, bool shiftHeld)
{
    return juce::String (shiftHeld ? dragPayload::cart : dragPayload::cartDefault) + juce::String (bank) + ":"
           + juce::String (slot);
}

juce::StringArray decodeMediaDragPayload (const juce::String& description)
{
    // A queue row is cut at the first colon after its prefix: "tarvelo-deck-queue-row:3:abc" gives
    // "abc", and an id may itself contain colons.
    juce::StringArray ids;
    if (auto rest = restAfter (description, dragPayload::mediaMulti))
        ids.addTokens (*rest, ",", {});
    else if (auto single = restAfter (description, dragPayload::media))
        ids.add (*single);
    else if (auto row = restAfter (description, dragPayload::deckQueueRow))
        ids.add (row->fromFirstOccurrenceOf (":", false, false));
    ids.removeEmptyStrings (false);
    return ids;
}

std::optional<CartDragRef> decodeCartDragPayload (const juce::String& description)
{
    auto rest = restAfter (description, dragPayload::cartDefault);
    if (! rest.has_value())
        rest = restAfter (description, dragPayload::cart);
    if (! rest.has_value())
        return std::nullopt;

    juce::StringArray fields;
    fields.addTokens (*rest, ":", {});
    if (fields.size() != 2)
        return std::nullopt;
    const auto bank = parseDecimal (fields[0]);
    const auto slot = parseDecimal (fields[1]);
    if (! bank.has_value() || ! slot.has_value())
        return std::nullopt;
    // "tarvelo:2:5" and "tarvelo-cart:2:5" both give bank 2, slot 5. Neither number has been
    // compared with the banks or slots that exist; that is left to the caller.
    return CartDragRef { *bank, *slot };
}

std::optional<int> decodeDeckQueueRowDragPayload (const juce::String& description,
                                                  const juce::StringArray& rowMediaIds)
{
    const auto rest = restAfter (description, dragPayload::deckQueueRow);
    if (! rest.has_value())
        return std::nullopt;

    // With no colon after the row, this takes the whole rest and the id below comes out empty, so
    // the row is accepted on its range alone.
    const auto row = parseDecimal (rest->upToFirstOccurrenceOf (":", false, false));
    if (! row.has_value() || *row >= rowMediaIds.size())
        return std::nullopt;

    const auto id = rest->fromFirstOccurrenceOf (":", false, false);
    if (id.isNotEmpty() && id != rowMediaIds[*row])
        return std::nullopt;
    return row;
}

std::optional<juce::String> decodeMediaFolderDragPayload (const juce::String& description)
{
    return nonEmptyRest (description, dragPayload::mediaFolder);
}

std::optional<juce::String> decodeFolderReorderDragPayload (const juce::String& description)
{
    return nonEmptyRest (description, dragPayload::folderReorder);
}

} // namespace tarvelo
