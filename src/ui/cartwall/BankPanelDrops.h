#pragma once

#include "ui/cartwall/DragPayloads.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The audio file types a bank panel takes from outside the program.
inline constexpr const char* panelAudioFileExtensions = ".wav;.aiff;.aif;.flac;.mp3;.ogg;.m4a;.aac;.m4b";

// The dropped paths a bank panel accepts (by extension, any letter case), in
// their order.
juce::StringArray acceptedPanelAudioFiles (const juce::StringArray& paths);

// An in-app drop on a bank panel, decoded from its description.
struct PanelDrop
{
    enum class Kind { none, media, deckRow, cart };

    Kind kind = Kind::none;
    juce::StringArray mediaIds; // media: the ids; deckRow: the one id
    CartDragRef cart;           // cart: where the dragged pad comes from
    int highlightCount = 1;     // pads to highlight while dragging over a pad
};

// Whether a bank panel takes this drag at all: a cue pad payload that
// decodes, any one- or several-media payload, a deck queue row that carries
// a media id. Folders, folder reordering and saved playlist rows are refused.
bool isPanelInterestedInDrag (const juce::String& description);

// What a drop of this description asks for; Kind::none when it carries
// nothing the panel can place.
PanelDrop decodePanelDrop (const juce::String& description);

} // namespace tarvelo
