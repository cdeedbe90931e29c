#include "ui/cartwall/BankPanelDrops.h"

namespace tarvelo
{

juce::StringArray acceptedPanelAudioFiles (const juce::StringArray& paths)
{
    juce::StringArray accepted;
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

PanelDrop decodePanelDrop (const juce::String& description)
{
    PanelDrop drop;
    if (description.startsWith (dragPayload::mediaMulti) || description.startsWith (dragPayload::media))
    {
        drop.mediaIds = decodeMediaDragPayload (description);
        if (! drop.mediaIds.isEmpty())
        {
            drop.kind = PanelDrop::Kind::media;
            drop.highlightCount = description.startsWith (dragPayload::mediaMulti) ? drop.mediaIds.size() : 1;
        }
        return drop;
    }
    if (description.startsWith (dragPayload::deckQueueRow))
    {
        drop.mediaIds = decodeMediaDragPayload (description);
        if (! drop.mediaIds.isEmpty())
        {
            drop.kind = PanelDrop::Kind::deckRow;
            drop.highlightCount = 1;
        }
        return drop;
    }
    if (auto ref = decodeCartDragPayload (description))
    {
        drop.kind = PanelDrop::Kind::cart;
        drop.cart = *ref;
        drop.highlightCount = 1;
    }
    return drop;
}

} // namespace tarvelo
