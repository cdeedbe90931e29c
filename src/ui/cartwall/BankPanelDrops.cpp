/*
 * Sorts what is dragged over a bank panel: outside files by extension, in-app drags by the prefix
 * of their description. The interest test is the cheap first look; the full decoding then yields
 * the kind, its ids or cart, and the number of pads to light.
 */
#include "ui/cartwall/BankPanelDrops.h"

namespace tarvelo
{

juce::StringArray acceptedPanelAudioFiles (const juce::StringArray& paths)
{
    juce::StringArray accepted;
    // Looks at the path text only; whether the file exists is not checked here.
    for (auto& path : paths)
        if (juce::File::createFileWithoutCheckingPath (path).hasFileExtension (panelAudioFileExtensions))
            accepted.add (path);
    return accepted;
}

bool isPanelInterestedInDrag (const juce::String& description)
{
    if (description.startsWith (dragPayload::media) || description.startsWith (dragPayload::mediaMulti))
        return true;
    if (description.startsWith (dragPayload::deckQueueRow))
        return ! decodeMediaDragPayload (description).isEmpty();
    return decodeCartDragPayload (description).has_value();
}

// A media payload without ids keeps Kind::none. If it is the several-media form, highlightCount is
// 0 as well, so no pad lights up.
PanelDrop decodePanelDrop (const juce::String& description)
{
    PanelDrop drop;
    const auto multi = description.startsWith (dragPayload::mediaMulti);
    if (multi || description.startsWith (dragPayload::media) || description.startsWith (dragPayload::deckQueueRow))
    {
        drop.mediaIds = decodeMediaDragPayload (description);
        if (! drop.mediaIds.isEmpty())
            drop.kind = description.startsWith (dragPayload::deckQueueRow) ? PanelDrop::Kind::deckRow
                                                                            : PanelDrop::Kind::media;
    }
    else if (auto ref = decodeCartDragPayload (description))
    {
        drop.kind = PanelDrop::Kind::cart;
        drop.cart = *ref;
    }
    // Several media items light up the pads they would fill; anything else
    // only the pad under the pointer.
    drop.highlightCount = multi ? drop.mediaIds.size() : 1;
    return drop;
}

} // namespace tarvelo
