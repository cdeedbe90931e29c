#pragma once

#include "packages/BackupExportAccess.h"
#include "ui/widgets/LayoutHelpers.h"
#include "ui/widgets/TabBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tarvelo
{

// The settings window's "Backup" page: "Create New Backup" (what goes in,
// the name, the destination folder) and "Existing Backups" (the five newest
// backups with Restore, Reveal and Delete, and "Import backup..."). It owns
// no data: everything goes through the BackupExportAccess the main
// controller filled. The summary (sizes, counts, the list) is fetched the
// first time the page shows and after the page's own actions. Owned by the
// settings window; message thread.
class BackupExportView final : public juce::Component
{
public:
    explicit BackupExportView (BackupExportAccess access);
    ~BackupExportView() override;

    void refreshSummary();
    void setBackupRows (const std::vector<BackupExportAccess::BackupRow>& rows);
    void chooseDestinationFolder();
    void updateEnablement();
    void selectTab (int index);

    // The options the seven rows give.
    BackupBundlePackage::ExportOptions readOptions() const;

    // Closes the window that hosts the page (result 1: an operation took
    // over, 0: Cancel); without it the enclosing dialog window is closed.
    std::function<void (int result)> onCloseHost;

    void resized() override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;

    // The two tabs' layouts within the area below the tab bar: "Create New
    // Backup" (the include rows, name and format, destination, hint and
    // "Create backup") and "Existing Backups" (hint, list, count line and
    // "Import backup..." at the bottom left).
    void layoutIncludeColumn (juce::Rectangle<int> area);
    void layoutCreateColumn (juce::Rectangle<int> area);

    // The list's rows: 30 px high, 8 px apart.
    static constexpr int rowHeight = 30, rowGap = 8;
    // The explanation of the Existing Backups tab.
    static const char* const existingBackupsHint;

    // For tests.
    static constexpr int optionCount = 7;
    juce::ToggleButton& getOption (int index) { return *options[(size_t) index].toggle; }
    juce::Label& getOptionDetail (int index) { return *options[(size_t) index].detail; }
    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextEditor& getDestinationEditor() { return destinationEditor; }
    juce::Label& getStatusLabel() { return statusLabel; }
    juce::Label& getCountLabel() { return countLabel; }
    juce::TextButton& getCreateButton() { return createButton; }
    juce::TextButton& getResetButton() { return resetButton; }
    juce::TextButton& getImportButton() { return importButton; }
    juce::TextButton& getBrowseButton() { return browseButton; }
    juce::Label& getTitleLabel() { return titleLabel; }
    juce::Label& getDescriptionLabel() { return descriptionLabel; }
    juce::Label& getIncludeLabel() { return includeLabel; }
    juce::Label& getNoteLabel() { return noteLabel; }
    juce::Label& getExistingBackupsLabel() { return existingText; }
    juce::Component& getFormatBox() { return formatBox; }
    juce::Viewport& getListViewport() { return listViewport; }
    juce::Component& getListContent() { return listContent; }
    HorizontalTabBar& getTabBar() { return tabBar; }
    int getNumRows() const noexcept { return (int) rows.size(); }
    juce::Component& getRow (int index) { return *rows[(size_t) index]; }
    bool isSummaryLoaded() const noexcept { return summaryLoaded; }
    int getSelectedTab() const noexcept { return selectedTab; }
    const juce::File& getCurrentFolder() const noexcept { return currentFolder; }

private:
    struct OptionRow
    {
        std::unique_ptr<juce::ToggleButton> toggle;
        std::unique_ptr<juce::Label> detail;
    };
    class Row;

    void applySummary (const BackupExportAccess::Summary& summary);
    void closeHost (int result);
    void showFolder (const juce::File& folder);
    BackupExportAccess::Completion closingCompletion();

    BackupExportAccess access;
    int selectedTab = 0;
    juce::File currentFolder, defaultFolder;
    bool summaryLoaded = false;

    juce::Label titleLabel;
    form::AutoHeightLabel descriptionLabel;
    HorizontalTabBar tabBar;
    juce::Label includeLabel, statusLabel, nameLabel, formatLabel, destinationLabel, noteLabel;
    std::vector<OptionRow> options;
    juce::TextEditor nameEditor, destinationEditor;
    juce::ComboBox formatBox;
    juce::TextButton browseButton { "Browse..." }, resetButton { "Reset" }, createButton { "Create backup" },
        cancelButton { "Cancel" };
    juce::Label existingText, countLabel;
    juce::TextButton importButton { "Import backup..." };
    juce::Viewport listViewport;
    juce::Component listContent;
    std::vector<std::unique_ptr<juce::Component>> rows;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BackupExportView)
    JUCE_DECLARE_NON_COPYABLE (BackupExportView)
};

} // namespace tarvelo
