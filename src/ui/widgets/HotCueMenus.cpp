/*
 * Builds the hot cue menus and opens the rename prompt; the menus are only returned, so the caller
 * shows them and acts on the chosen id.
 */
#include "ui/widgets/HotCueMenus.h"

#include "model/DeckMarker.h"
#include "ui/widgets/LibraryFolderNameDialog.h"

namespace tarvelo
{

juce::PopupMenu makeHotCueMenu (bool canMove, const std::function<void (juce::PopupMenu&)>& extras)
{
    juce::PopupMenu menu;
    menu.addItem (hot_cue_menu::rename, "Rename...");
    menu.addItem (hot_cue_menu::changeColour, "Change Colour...");
    menu.addItem (hot_cue_menu::moveToCurrent, "Move to Current Position", canMove);
    menu.addSeparator();
    // Ids 1 to 4 are taken, so added items need others to be told apart.
    if (extras)
        extras (menu);
    menu.addItem (hot_cue_menu::clear, "Clear");
    return menu;
}

juce::PopupMenu makeHotCueColourMenu (std::uint32_t current)
{
    juce::PopupMenu menu;
    // Ids start at 1 because a PopupMenu reports 0 when dismissed; hotCueColourForChoice turns
    // that 0 into "no colour".
    for (int k = 1; k <= 8; ++k)
        menu.addItem (k, "Colour " + juce::String (k), true, current == deck::hotCuePalette[k - 1]);
    return menu;
}

std::uint32_t hotCueColourForChoice (int choice) noexcept
{
    return choice >= 1 && choice <= 8 ? deck::hotCuePalette[choice - 1] : 0u;
}

void showHotCueRenamePrompt (juce::Component* centreAround, int index, const juce::String& label,
                             std::function<void (juce::String)> done)
{
    // The index counts from 0, the title from 1.
    showTextPromptDialog (centreAround, "Rename Hot Cue " + juce::String (index + 1), "Rename", label, {},
                          std::move (done), "Hot-Cue Pad Label", "Shown on the hot-cue pad. Keep it short.");
}

} // namespace tarvelo
