#pragma once

#include "model/SetModel.h"
#include "ui/cartwall/BankIdentity.h"
#include "ui/cartwall/BankTabsLayout.h"
#include "ui/widgets/ConfirmDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

// The strip of Bank tabs above the cart wall: one coloured tab per Bank in
// Bank order, in one row (two above ten Banks), and a "+" button while the
// Set can take more Banks. A click selects a Bank, a double click renames it
// in place, a right click opens the Bank menu, Ctrl+Alt+click asks to delete
// it. Tabs of Banks with something playing carry a bar mark. Reads the model;
// every change leaves through a callback. Owned by the main component, which
// calls refresh() after the Bank list or a Bank's name or MIDI note changed.
//
// Answers that arrive later (the delete question, the Bank menu, an inline
// rename) act only when the Bank at that index is still the one asked about.
class BankTabsComponent final : public juce::Component, private juce::AsyncUpdater
{
public:
    std::function<void (int index)> onTabSelected;
    std::function<void()> onAddBank;
    std::function<void (int index, const juce::String& name)> onRenameBank;
    std::function<void (int index)> onDeleteBank;
    std::function<void (int index)> onBankSettings;
    std::function<void (int index)> onExportBank;
    std::function<void (int index)> onImportBank;
    std::function<void (int index)> onExportBankCollection;
    // How a question is put; showConfirmDialog by default.
    std::function<void (juce::Component*, int icon, const juce::String& title, const juce::String& message,
                        std::vector<CustomConfirmDialog::Button>, std::function<void (int)> onResult)>
        showConfirm;

    enum MenuItemId : int { bankSettingsItem = 1, importBankItem = 2, exportBankItem = 3, exportCollectionItem = 4 };
    static constexpr int maxNameLength = 20;

    explicit BankTabsComponent (const SetModel* model);
    ~BankTabsComponent() override;

    // Lays the tabs out again from the model and repaints.
    void refresh();

    void setActiveIndex (int index);
    int getActiveIndex() const noexcept { return activeIndex; }

    // Sorted without duplicates; repaints only when the set changed.
    void setPlayingBanks (std::vector<int> banks);
    const std::vector<int>& getPlayingBanks() const noexcept { return playingBanks; }

    void showContextMenu (int index, juce::Point<int> screenPoint);
    juce::PopupMenu buildContextMenu() const;
    // Acts on a Bank menu result for the Bank that was asked about.
    void handleContextMenuResult (int result, int index, const BankIdentity& asked);

    void confirmDelete (int index);
    // The delete question's message for a Bank name in a Set of bankCount Banks.
    static juce::String deleteMessage (const juce::String& bankName, int bankCount);

    void startInlineRename (int index);
    void commitRename (int index);
    void cancelRename();
    juce::TextEditor* getRenameEditor() const noexcept { return renameEditor.get(); }
    int getRenamingIndex() const noexcept { return renamingIndex; }

    const BankTabsLayout& getLayout() const noexcept { return layout; }
    int tabIndexAt (juce::Point<int> point) const noexcept;
    int getHoveredIndex() const noexcept { return hoveredIndex; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void handleAsyncUpdate() override;
    void retireRenameEditor();
    juce::Colour faceColourOf (int index) const;

    const SetModel* model = nullptr;
    int activeIndex = 0;
    int renamingIndex = -1;
    int hoveredIndex = -1;
    bool addHovered = false;
    std::unique_ptr<juce::TextEditor> renameEditor;
    std::unique_ptr<juce::TextEditor> retiredEditor; // deleted once its own callback has returned
    std::optional<BankIdentity> renamingBank;
    BankTabsLayout layout;
    std::vector<int> playingBanks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankTabsComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankTabsComponent)
};

} // namespace tarvelo
