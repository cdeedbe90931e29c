#pragma once

#include "platform/WindowFrame.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/widgets/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

// The main window's own title bar (the window is borderless): the logo, the
// title and four window buttons (Application Settings, Minimise, Maximise or
// Restore Down, Close). It answers the window's hit test for its area, so
// that the bar is the caption the window is dragged by while its buttons
// stay clickable. It is also the model of an application menu of three
// menus whose menu bar stays hidden: the operator's menu is the toolbar's
// File menu, these menus stay reachable through juce::MenuBarModel.
//
// Every action is a callback the main component assigns; an unset one does
// nothing. Owned by the main component. Message thread only.
class TitleBarComponent final : public juce::Component,
                                public juce::MenuBarModel,
                                public platform::WindowControlSource
{
public:
    TitleBarComponent();
    ~TitleBarComponent() override;

    std::function<void()> onSettingsClicked;
    std::function<void()> onMinimiseClicked;
    std::function<void()> onMaximiseClicked; // also a double click on the bar
    std::function<void()> onCloseClicked;

    // Menu items 1 to 12, in item order.
    std::function<void()> onNewSet, onOpenSet, onSave, onSaveAs, onImportPackage, onExportSetPackage,
        onExportBankPackage, onExportBankCollection, onViewSetHistory, onRecentlyDeletedSets, onStorageCleanup,
        onRepairMissingMedia;

    // After a theme change: the title and the icons take the theme's
    // titleBarText.
    void refreshThemeColours();

    // The title: "Tarvelo", then the open Set's display name after an em
    // dash when there is one, so the operator sees which Set is on air.
    void setOpenSetName (const juce::String& setDisplayName);
    static juce::String titleTextFor (const juce::String& setDisplayName);

    // The window's maximised state, kept by the owner: the maximise button
    // shows icon 23 "Restore Down" while maximised, else icon 22 "Maximise".
    void setMaximised (bool maximised);
    bool isMaximised = false;

    // Caption over the bar, client over a visible button and outside it.
    platform::WindowControlKind findControlAtPoint (juce::Point<float> localPoint) override;

    // The widest menu item text plus 20, the menus' minimum width.
    int getMenuWidth() const noexcept { return titleMenuLookAndFeel.minimumItemWidth; }
    bool hasLogo() const noexcept { return applicationLogo != nullptr; }

    IconButton& getSettingsButton() noexcept { return settingsButton; }
    IconButton& getMinimiseButton() noexcept { return minimiseButton; }
    IconButton& getMaximiseButton() noexcept { return maximiseButton; }
    IconButton& getCloseButton() noexcept { return closeButton; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::MenuBarComponent& getMenuBar() noexcept { return menuBar; }

    //==========================================================================
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

private:
    TitleMenuLookAndFeel titleMenuLookAndFeel;
    juce::MenuBarComponent menuBar;
    juce::Label titleLabel;
    IconButton settingsButton { 14, "Application Settings" };
    IconButton minimiseButton { 21, "Minimise" };
    IconButton maximiseButton { 22, "Maximise" };
    IconButton closeButton { 20, "Close" };
    std::unique_ptr<juce::Drawable> applicationLogo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleBarComponent)
};

} // namespace tarvelo
