#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// The built-in interface icons, drawn as vector shapes in one colour.
namespace BuiltInIcon
{
    enum : int
    {
        add, folder, folderFilled, save, dot, stop, panic, play, grid, expand,
        menu, singlePanel, twoPanels, fourPanels, settings, document, history, search, zoomIn, zoomOut,
        close, minimise, maximise, restore, remove, collapseLeft, collapseRight, swapSides, panelLeft,
        panelRight, window, newFolder, saveAs, gridPartial, columns, link, packageImport, packageExport,
        archive, importExport, packageGrid, newFolderGrid, listGrid, playCircle, pauseCircle, frame,
        skipBack, skipForward, shuffle, loop, loopOne, autoMix, restart, fastForward, loopList, list,
        preview,
        count
    };
}

// Draws icon `iconId` centred in `bounds` in `colour`, as large as the
// smaller side of the bounds. Ids outside 0..56 draw nothing. Leaves the
// graphics colour set to `colour`.
void drawBuiltInIcon (juce::Graphics& g, int iconId, juce::Rectangle<float> bounds, juce::Colour colour);

// The preview (play on a deck) symbol, parsed once and kept.
const juce::Path& sharedDeckIconPath();

} // namespace tarvelo
