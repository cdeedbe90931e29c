#pragma once

#include "deck/views/SavedPlaylistManagementDialog.h"
#include "ui/widgets/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

// Where the saved-playlist editor opens over the deck: at most one drawer (a
// title, a close button and the owned dialog) and a fresh identity token per
// drawer, so a destruction posted for a closed drawer never reaches a newer
// one. Takes no clicks itself outside a visible drawer. Owned by the right
// sidebar; message thread only.
class SavedPlaylistEditorDrawerHost final : public juce::Component
{
public:
    class Drawer final : public juce::Component
    {
    public:
        Drawer (const juce::String& title, std::unique_ptr<SavedPlaylistManagementDialog> dialog,
                std::function<void()> onClose);
        ~Drawer() override;

        SavedPlaylistManagementDialog& getDialog() noexcept { return *dialog; }
        juce::Label& getTitleLabel() noexcept { return titleLabel; }
        IconButton& getCloseButton() noexcept { return closeButton; }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        std::unique_ptr<SavedPlaylistManagementDialog> dialog;
        juce::Label titleLabel;
        IconButton closeButton { 20, "Close playlist editor" };
    };

    SavedPlaylistEditorDrawerHost();
    ~SavedPlaylistEditorDrawerHost() override;

    void showDrawer (const juce::String& title, std::unique_ptr<SavedPlaylistManagementDialog> dialog,
                     std::function<void()> onClose);
    // Hides the drawer; a copy of its token, empty without a drawer.
    std::shared_ptr<const int> hideDrawer();
    void closeDrawer();

    Drawer* getDrawer() const noexcept { return drawer.get(); }
    bool isDrawerShowing() const noexcept { return drawer != nullptr && drawer->isVisible(); }
    const std::shared_ptr<const int>& getDrawerToken() const noexcept { return drawerToken; }

    bool hitTest (int x, int y) override;
    void resized() override;

private:
    std::unique_ptr<Drawer> drawer;
    std::shared_ptr<const int> drawerToken;
};

} // namespace tarvelo
