#pragma once

#include "model/SetRecords.h"
#include "sets/SetTriggerBinding.h"
#include "settings/views/SettingsView.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/NoteBindAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class CuePadDefaultsPage;
class OutputRoutingSelector;
class SetTriggerPage;

// The Set Settings dialog's content: a tab list (General, Cue Pads, Audio,
// Triggers, Import / Export) and a footer with Delete Set, Cancel and Save.
// It edits one Set, the open one or a closed Set file, and changes nothing
// itself: every edit is staged here and applied on Save, in a fixed order,
// through the Actions its opener filled (an empty action is not offered).
// Cancel and the window's close button discard the staged edits. Owned by
// its host window; message thread only.
class SetSettingsView final : public juce::Component
{
public:
    // One Bank of the open Set as the Banks list shows it. The run-time token
    // names the Bank for as long as it exists in this process: a staged
    // deletion finds by it the very Bank the operator marked, never another
    // that took its id since.
    struct BankRow
    {
        int index = 0;
        int bankId = -1;
        juce::String name;
        bool isActive = false;
        std::uint64_t runtimeToken = 0;
    };

    struct Actions
    {
        std::function<bool()> mayEditSet; // false: refused, the operator was told
        std::function<void (const juce::String& name)> renameSet;
        std::function<void (SetCartDefaults)> saveCuePadDefaults;
        std::function<void (SetOutputRoutingDefaults)> saveRoutingDefaults;
        std::function<void (SetKeyboardOverride)> saveKeyboardOverride; // nothing here changes it
        std::function<bool (const SetTriggerBinding&)> saveSetTrigger;  // false: not stored
        NoteBindAccess noteBind;
        std::function<juce::String (const juce::String& keyText)> describeSetTriggerKeyConflict;
        std::function<void()> saveSetSettings; // writes the open Set file
        std::function<void()> duplicateSet;
        std::function<void()> importSetPackage;
        std::function<void()> exportSetPackage;
        // The Banks marked for deletion, in ascending order of their ids.
        std::function<void (const std::vector<BankRow>& banks)> deleteBanks;
        std::function<void()> deleteSet;
        std::function<void()> closeDialog;
        // Empty for a Set that is not open: its Banks are edited once it is
        // open, and the list says so.
        std::function<std::vector<BankRow>()> listBankRows;
    };

    // Every value the dialog edits, as given (saved) and as staged (edited),
    // with the flags the pages set.
    struct Staged
    {
        juce::String savedName, editedName;
        SetCartDefaults savedCuePadDefaults, editedCuePadDefaults;
        bool cuePadDefaultsChanged = false;
        SetOutputRoutingDefaults savedRouting, editedRouting;
        bool routingTouched = false;
        SetKeyboardOverride keyboardOverride;
        SetTriggerBinding savedTrigger, editedTrigger;
        bool triggerTouched = false;
        std::vector<BankRow> pendingBankDeletions; // ascending Bank ids
        bool bankDeletionsChanged = false;
    };

    // Which staged edits a Save would apply with these actions.
    struct Pending
    {
        bool name = false, cuePadDefaults = false, routing = false, trigger = false, banks = false;
        bool any() const noexcept { return name || cuePadDefaults || routing || trigger || banks; }
        bool anyButTrigger() const noexcept { return name || cuePadDefaults || routing || banks; }
    };
    static Pending pendingEdits (const Staged& staged, const Actions& actions);

    SetSettingsView (const juce::String& name, SetCartDefaults cuePadDefaults, SetOutputRoutingDefaults routing,
                     Actions actions, const juce::String& primaryDeviceName, const juce::String& secondDeviceName,
                     SetKeyboardOverride keyboardOverride, SetTriggerBinding trigger,
                     std::function<void (std::function<void()>)> deferral = {});
    ~SetSettingsView() override;

    void updateSaveButtonState();
    void handleSaveClick();
    void handleDeleteSetClick();
    void handleCancelClick();
    void selectPage (int index);
    // Rebuilds the Banks list on the message queue (through the deferral).
    void requestBanksRefresh();

    // What the pages report.
    void setEditedName (const juce::String& text);
    void setEditedCuePadDefaults (SetCartDefaults defaults);
    void setEditedRoute (int outputBus, bool cueToHeadphones);
    void setEditedTrigger (const SetTriggerBinding& binding);
    void markBankForDeletion (const BankRow& row);

    void paint (juce::Graphics&) override;
    void resized() override;

    using TabList = TabbedPageHost::TabList;
    class GeneralPage;
    class RoutingPage;
    class ImportExportPage;
    using KeyboardPage = SetTriggerPage;

    const Staged& getStaged() const noexcept { return staged; }
    const Actions& getActions() const noexcept { return actions; }
    const juce::StringArray& getTabNames() const noexcept { return tabs.getNames(); }
    int getCurrentTab() const noexcept { return tabs.getSelectedIndex(); }
    juce::Component* getPage (int index) const { return tabs.getPage (index); }
    GeneralPage& getGeneralPage() const noexcept { return *generalPage; }
    CuePadDefaultsPage& getCuePadsPage() const noexcept { return *cuePadsPage; }
    RoutingPage& getRoutingPage() const noexcept { return *routingPage; }
    KeyboardPage& getKeyboardPage() const noexcept { return *keyboardPage; }
    ImportExportPage& getImportExportPage() const noexcept { return *importExportPage; }
    TabList& getTabList() noexcept { return tabs.getTabList(); }
    FooterButton& getSaveButton() noexcept { return saveButton; }
    FooterButton& getCancelButton() noexcept { return cancelButton; }
    FooterButton& getDeleteSetButton() noexcept { return deleteSetButton; }

    static constexpr int tabColumnWidth = TabbedPageHost::tabColumnWidth;
    static constexpr int footerHeight = 52;

private:
    Staged staged;
    Actions actions;
    std::function<void (std::function<void()>)> deferral;
    juce::String primaryDeviceName, secondDeviceName;

    TabbedPageHost tabs { *this, TabbedPageHost::PageBounds::allPages };
    std::unique_ptr<GeneralPage> generalPage;
    std::unique_ptr<CuePadDefaultsPage> cuePadsPage;
    std::unique_ptr<RoutingPage> routingPage;
    std::unique_ptr<KeyboardPage> keyboardPage;
    std::unique_ptr<ImportExportPage> importExportPage;
    FooterButton deleteSetButton { FooterButton::secondary, "Delete Set" };
    juce::Label footerLabel;
    FooterButton cancelButton { FooterButton::cancel, "Cancel" };
    FooterButton saveButton { FooterButton::primary, "Save" };

    friend class GeneralPage;
    friend class RoutingPage;
    JUCE_DECLARE_WEAK_REFERENCEABLE (SetSettingsView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetSettingsView)
};

//==============================================================================
// The General tab: the Set's name, its Banks (each may be marked for
// deletion while more than four remain) and the Set actions.
class SetSettingsView::GeneralPage final : public juce::Component
{
public:
    explicit GeneralPage (SetSettingsView& owner);
    ~GeneralPage() override;

    // The Banks list in the viewport: rows of 28 pixels, a Delete button on
    // each row only while more than four Banks would remain.
    class BanksListView final : public juce::Component
    {
    public:
        explicit BanksListView (SetSettingsView& owner);
        ~BanksListView() override;
        void rebuildRows();
        void paint (juce::Graphics&) override;
        void resized() override;

        const std::vector<BankRow>& getRows() const noexcept { return rows; }
        juce::TextButton* getDeleteButton (int row) const;
        int minimumHeight = 0;
        static constexpr int rowHeight = 28;
        static constexpr const char* emptyText = "No banks. Add one from the cartwall.";
        static constexpr const char* notOpenText = "Banks can be edited once this Set is open.";
        // What the list says when it shows no rows.
        juce::String getEmptyText() const;

    private:
        SetSettingsView& owner;
        std::vector<BankRow> rows;
        std::vector<std::unique_ptr<juce::TextButton>> deleteButtons;
    };

    void sizeBanksList();
    void resized() override;

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    BanksListView& getBanksList() noexcept { return banksList; }
    FooterButton& getDuplicateButton() noexcept { return duplicateButton; }
    FooterButton& getImportButton() noexcept { return importButton; }
    FooterButton& getExportButton() noexcept { return exportButton; }

private:
    SetSettingsView& owner;
    juce::Label titleLabel, nameHeading, banksHeading, actionsHeading;
    juce::TextEditor nameEditor;
    juce::Viewport viewport;
    BanksListView banksList;
    FooterButton duplicateButton { FooterButton::secondary, "Duplicate Set..." };
    FooterButton importButton { FooterButton::secondary, "Import Set / Package..." };
    FooterButton exportButton { FooterButton::secondary, "Export Set / Package..." };
};

// The Audio tab: the Set's default route, Master (with or without the
// headphone cue) or Phone.
class SetSettingsView::RoutingPage final : public juce::Component
{
public:
    RoutingPage (SetSettingsView& owner, const juce::String& primaryDeviceName, const juce::String& secondDeviceName);
    ~RoutingPage() override;
    void resized() override;
    OutputRoutingSelector& getSelector() noexcept { return *selector; }

private:
    SetSettingsView& owner;
    juce::Label titleLabel, headingLabel, setDefaultLabel;
    std::unique_ptr<OutputRoutingSelector> selector;
};

// The Import / Export tab: the Set package actions.
class SetSettingsView::ImportExportPage final : public juce::Component
{
public:
    explicit ImportExportPage (const Actions& actions);
    void resized() override;
    FooterButton& getImportButton() noexcept { return importButton; }
    FooterButton& getExportButton() noexcept { return exportButton; }

private:
    Actions actions; // its own copy
    juce::Label titleLabel, headingLabel, hintLabel;
    FooterButton importButton { FooterButton::secondary, "Import Set / Package..." };
    FooterButton exportButton { FooterButton::secondary, "Export Set / Package..." };
};

} // namespace tarvelo
