/*
 * Lays out and paints the window's caption strip and turns its button clicks, double clicks and
 * menu choices into calls of the owner's callbacks. Callbacks are looked up when the event
 * arrives, so the owner may assign or replace them after construction. One table supplies both the
 * menus and the minimum menu width, and its item ids index the callback list in menuItemSelected.
 * The colours are copied into the label and buttons, so a theme change needs refreshThemeColours,
 * while paint reads the theme afresh.
 */
#include "ui/chrome/TitleBarComponent.h"

#include "ui/chrome/ApplicationLogo.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{
// One row of the table below. The id has to be unique across all three menus, because
// menuItemSelected goes by the id alone and ignores the menu index.
struct TitleMenuItem
{
    int menu;
    int id;
    const char* text;
    bool separatorBefore;
};

// The application menu: (menu index, item id, text, separator before it).
constexpr TitleMenuItem titleMenuItems[] = {
    { 0, 1, "New Set", false },
    { 0, 2, "Open Set", false },
    { 0, 3, "Save", true },
    { 0, 4, "Save As", false },
    { 1, 5, "Import Package", false },
    { 1, 6, "Export Set Package", true },
    { 1, 7, "Export Bank Package", false },
    { 1, 8, "Export Bank Collection", false },
    { 2, 9, "View Set History", false },
    { 2, 10, "Recently Deleted Sets", false },
    { 2, 11, "Storage Cleanup", true },
    { 2, 12, "Repair Missing Media", false },
};
} // namespace

TitleBarComponent::TitleBarComponent()
{
    applicationLogo = makeApplicationLogo();

    menuBar.setModel (this);
    int menuWidth = 0;
    const auto menuFont = titleMenuLookAndFeel.getPopupMenuFont();
    // Text widths are fractional, so each is rounded up before the 20 pixels are added; a text
    // 81.3 wide asks for 102.
    for (const auto& item : titleMenuItems)
        menuWidth = juce::jmax (menuWidth, (int) std::ceil (menuFont.getStringWidthFloat (item.text)) + 20);
    titleMenuLookAndFeel.minimumItemWidth = juce::jmax (0, menuWidth);
    menuBar.setLookAndFeel (&titleMenuLookAndFeel);
    menuBar.setVisible (false);
    addChildComponent (menuBar);

    titleLabel.setText ("Tarvelo", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (uiFontOfHeight (16.0f));
    titleLabel.setColour (juce::Label::textColourId, currentTheme().textSecondary);
    // Lets clicks on the title fall through to the bar, which would otherwise miss double clicks
    // made on the text.
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    // Takes the callback by reference and tests it at the click, so an unassigned one is skipped
    // and a later assignment still counts.
    const auto run = [] (const std::function<void()>& callback)
    {
        if (callback)
            callback();
    };
    settingsButton.onClick = [this, run] { run (onSettingsClicked); };
    minimiseButton.onClick = [this, run] { run (onMinimiseClicked); };
    maximiseButton.onClick = [this, run] { run (onMaximiseClicked); };
    closeButton.onClick = [this, run] { run (onCloseClicked); };
    for (auto* button : { &settingsButton, &minimiseButton, &maximiseButton, &closeButton })
    {
        button->setTitle (button->getName());
        addAndMakeVisible (*button);
    }
    refreshThemeColours();
}

TitleBarComponent::~TitleBarComponent()
{
    // Detaches the menu bar while this object is still whole, because it is the bar's model and
    // owns its look and feel.
    menuBar.setLookAndFeel (nullptr);
    menuBar.setModel (nullptr);
}

juce::String TitleBarComponent::titleTextFor (const juce::String& setDisplayName)
{
    const auto name = setDisplayName.trim();
    // The three bytes are the em dash in UTF-8 and need the explicit pointer type, as a plain char
    // literal is not read as UTF-8 by juce::String. A name of only spaces is trimmed to nothing
    // and gives the bare title.
    return name.isEmpty() ? juce::String ("Tarvelo")
                          : "Tarvelo " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " " + name;
}

void TitleBarComponent::setOpenSetName (const juce::String& setDisplayName)
{
    titleLabel.setText (titleTextFor (setDisplayName), juce::dontSendNotification);
}

void TitleBarComponent::refreshThemeColours()
{
    const auto colour = currentTheme().titleBarText;
    titleLabel.setColour (juce::Label::textColourId, colour);
    for (auto* button : { &settingsButton, &minimiseButton, &maximiseButton, &closeButton })
    {
        button->iconColour = colour;
        button->repaint();
    }
    repaint();
}

// Only changes what the button shows and calls nothing back. Name, tooltip and accessible title
// are set together, since the title was copied from the name in the constructor and does not
// follow it.
void TitleBarComponent::setMaximised (bool maximised)
{
    isMaximised = maximised;
    const juce::String text = maximised ? "Restore Down" : "Maximise";
    maximiseButton.iconId = maximised ? 23 : 22;
    maximiseButton.setName (text);
    maximiseButton.setTooltip (text);
    maximiseButton.setTitle (text);
    maximiseButton.repaint();
}

platform::WindowControlKind TitleBarComponent::findControlAtPoint (juce::Point<float> p)
{
    if (! getLocalBounds().toFloat().contains (p))
        return platform::WindowControlKind::client;
    // Button bounds are relative to this bar, as is the point, so no conversion is needed. The
    // area of a hidden button counts as caption.
    for (auto* button : { &settingsButton, &minimiseButton, &maximiseButton, &closeButton })
        if (button->isVisible() && button->getBounds().toFloat().contains (p))
            return platform::WindowControlKind::client;
    return platform::WindowControlKind::caption;
}

void TitleBarComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onMaximiseClicked)
        onMaximiseClicked();
}

void TitleBarComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.titleBarBackground);
    if (applicationLogo != nullptr)
        applicationLogo->drawWithin (g, { 8.0f, 5.0f, 20.0f, 20.0f }, juce::RectanglePlacement::centred, 1.0f);
    g.setColour (theme.divider);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void TitleBarComponent::resized()
{
    auto area = getLocalBounds();
    // Room for four buttons of 38 pixels, handed out from the right edge. In a bar only 100 wide,
    // Close and Maximise get 38 each, Minimise 24 and Settings nothing.
    auto buttons = area.removeFromRight (juce::jmin (area.getWidth(), 152));
    for (auto* button : { &closeButton, &maximiseButton, &minimiseButton, &settingsButton })
        button->setBounds (buttons.removeFromRight (juce::jmin (buttons.getWidth(), 38)));

    // Keeps the title clear of the logo, which paint draws from x 8 to 28.
    area.removeFromLeft (juce::jmin (area.getWidth(), 34));
    const int top = juce::jmin (1, area.getHeight());
    titleLabel.setBounds (area.getX(), area.getY() + top, juce::jmax (0, area.getWidth()),
                          juce::jmax (0, area.getHeight() - 3));
    menuBar.setBounds (0, 0, 0, 0);
}

//==============================================================================
juce::StringArray TitleBarComponent::getMenuBarNames()
{
    // Without names the menu bar has nothing to show, yet getMenuForIndex still answers for
    // indices 0 to 2 and returns an empty menu for others.
    return {};
}

juce::PopupMenu TitleBarComponent::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&titleMenuLookAndFeel);
    for (const auto& item : titleMenuItems)
    {
        if (item.menu != topLevelMenuIndex)
            continue;
        if (item.separatorBefore)
            menu.addSeparator();
        menu.addItem (item.id, item.text);
    }
    return menu;
}

void TitleBarComponent::menuItemSelected (int menuItemID, int)
{
    // The order has to follow the item ids: id 5 reads entry 4, onImportPackage. A new item needs
    // a row in the table, an entry here and a higher upper bound below.
    const std::function<void()>* callbacks[] = { &onNewSet,           &onOpenSet,          &onSave,
                                                  &onSaveAs,           &onImportPackage,    &onExportSetPackage,
                                                  &onExportBankPackage, &onExportBankCollection, &onViewSetHistory,
                                                  &onRecentlyDeletedSets, &onStorageCleanup, &onRepairMissingMedia };
    if (menuItemID < 1 || menuItemID > 12)
        return;
    if (const auto& callback = *callbacks[menuItemID - 1])
        callback();
}

} // namespace tarvelo
