#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string_view>

namespace tarvelo
{

// Folder the menu icon files are looked up in: "icons" beside the program.
// When a file is missing the built-in icon is drawn instead.
juce::File menuIconFolder();

// A 22 x 22 px icon for a menu item: the named SVG file of the icon folder
// with its black (0xff000000 and 0xff1d1d1b) turned into the tint, else the
// built-in icon in the tint. scale (0.35..1.15) sizes it within the 22 px.
std::unique_ptr<juce::Drawable> makeTintedIconDrawable (const juce::String& svgFileName, int builtInIcon,
                                                        juce::uint32 tint, float scale);

// A menu item with an icon in the theme's secondary text colour.
juce::PopupMenu::Item makeIconMenuItem (int itemId, const juce::String& text, const juce::String& svgFileName,
                                        int builtInIcon, const juce::String& shortcutText, bool enabled, bool ticked,
                                        float scale);

// Small SVG documents drawn in black on transparent, for the toolbar of the
// deck playlist panel.
std::string_view savedPlaylistsIconSvg() noexcept;
std::string_view loopPlaylistIconSvg() noexcept;
std::string_view shufflePlaylistIconSvg() noexcept;
std::string_view autoMixIconSvg() noexcept;

} // namespace tarvelo
