#pragma once

#include "settings/views/BankCuePadPages.h"
#include "settings/views/BankGeneralPage.h"
#include "settings/views/BankGridPage.h"
#include "settings/views/BankTriggersPage.h"
#include "settings/views/SettingsView.h"
#include "ui/editor/SettingsDialogActions.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/NoteBindAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tarvelo
{

// Ends the modal state of the nearest dialog window above `component`,
// which closes and deletes the window and what it owns; nothing when no
// parent is a dialog window.
void closeParentDialogWindow (juce::Component& component);

// The Bank Settings dialog: six pages (General, Cue Pads, Grid, Audio,
// Triggers, Import / Export) over one Bank, every edit staged until Save
// ("Changes apply on Save"); Cancel, Escape or closing the window discards
// them and undoes the live grid preview. Delete Bank is staged the same
// way. The scaffold and package buttons act at once. The dialog knows no
// Set model: everything goes through the actions its opener fills, which
// find their Bank themselves. The routing and cue pad defaults are applied
// only when the operator chose on that page, since applying them returns
// every pad of the Bank to inheriting. Owned by its dialog window; message
// thread only.
class PanelSettingsDialog final : public juce::Component
{
public:
    using TabList = TabbedPageHost::TabList;
    using GeneralPage = BankGeneralPage;
    using GridPage = BankGridPage;
    using BankCuePadDefaultsPage = tarvelo::BankCuePadDefaultsPage;
    using RoutingPage = BankRoutingPage;
    using BankTriggersPage = tarvelo::BankTriggersPage;
    using ImportExportPage = BankImportExportPage;
    using GridPreviewCell = BankGridPreviewCell;
    using ScaffoldActions = BankScaffoldActions;
    using PackageActions = BankPackageActions;

    // The Bank's values when the dialog opens.
    struct BankValues
    {
        int bankIndex = 0;
        int rows = 4, cols = 6;
        BankRoutingPage::Values routing;
        AutoColourMode autoColourMode = AutoColourMode::paletteCycle;
        juce::uint32 colour = 0xFFE23B36;
        BankCartSettings cartSettings;
        SetCartDefaults setCartDefaults;
        std::vector<BankGridPreviewCell> previewCells;
        int midiNote = -1, midiChannel = 0, keyCode = 0;
    };

    PanelSettingsDialog (BankValues values, BankSettingsActions actions, NoteBindAccess noteBind);
    ~PanelSettingsDialog() override;

    static constexpr int dialogWidth = 740, dialogHeight = 430;
    static constexpr int tabColumnWidth = TabbedPageHost::tabColumnWidth, footerHeight = 52;

    void showPage (int index);
    // The footer's buttons.
    void save();
    void toggleDelete();
    void cancel();

    // What a Save would apply now.
    BankSettingsEdits collectEdits() const;

    bool isDeletePending() const noexcept { return deletePending; }
    bool wasSaved() const noexcept { return saved; }
    int getCurrentPage() const noexcept { return tabs.getSelectedIndex(); }
    const juce::StringArray& getTabNames() const noexcept { return tabs.getNames(); }
    juce::Component* getPage (int index) const { return tabs.getPage (index); }

    BankGeneralPage& getGeneralPage() noexcept { return *generalPage; }
    BankCuePadDefaultsPage& getCuePadsPage() noexcept { return *cuePadsPage; }
    BankGridPage& getGridPage() noexcept { return *gridPage; }
    BankRoutingPage& getRoutingPage() noexcept { return *routingPage; }
    BankTriggersPage& getTriggersPage() noexcept { return *triggersPage; }
    TabList& getTabList() noexcept { return tabs.getTabList(); }
    FooterButton& getSaveButton() noexcept { return saveButton; }
    FooterButton& getCancelButton() noexcept { return cancelButton; }
    FooterButton& getDeleteButton() noexcept { return deleteButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void addPage (const juce::String& name, juce::Component* page);

    BankSettingsActions actions;
    std::vector<std::unique_ptr<juce::Component>> pages;
    TabbedPageHost tabs { *this, TabbedPageHost::PageBounds::allPages };
    FooterButton saveButton { FooterButton::primary, "Save" };
    FooterButton cancelButton { FooterButton::cancel, "Cancel" };
    FooterButton deleteButton { FooterButton::secondary, "Delete Bank" };
    juce::Label hintLabel;
    BankGeneralPage* generalPage = nullptr;
    BankGridPage* gridPage = nullptr;
    BankRoutingPage* routingPage = nullptr;
    BankCuePadDefaultsPage* cuePadsPage = nullptr;
    BankTriggersPage* triggersPage = nullptr;
    bool saved = false;
    bool deletePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelSettingsDialog)
};

} // namespace tarvelo
