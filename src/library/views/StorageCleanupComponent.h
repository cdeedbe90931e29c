#pragma once

#include "library/StorageCleanup.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/LayoutHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// "1.5 KB", "12.0 MB", "1.00 GB", "0 bytes": the size texts of the storage
// cleanup window.
juce::String formatStorageBytes (std::int64_t bytes);

// The content of the "Storage Cleanup" window: the imported-media folders
// its owner found, each with size, file count and verdict; safe rows come
// ticked and the operator toggles them. It deletes nothing: "Clean Up
// Selected" hands the ticked safe folders to the owner, which confirms,
// removes them and hands a new list back. The window owns the view; the
// callbacks belong to the owner. Message thread only.
class StorageCleanupComponent final : public juce::Component
{
public:
    static constexpr int rowHeight = 24;
    static constexpr int defaultWidth = 820, defaultHeight = 500;
    static constexpr const char* noSelectionText =
        "Select a folder above to see its full path and cleanup status. Safe rows are pre-ticked; click to toggle.";
    static constexpr const char* checkingText = "Checking which folders are still in use...";

    StorageCleanupComponent();
    ~StorageCleanupComponent() override;

    std::function<void (const std::vector<juce::File>& folders)> onCleanUp;
    std::function<void()> onRefresh;

    // Replaces the list; every safe row is ticked, every other clear. Ends
    // the busy state.
    void setEntries (std::vector<StorageCleanupEntry> newEntries);
    // While the owner checks references or removes folders: the summary
    // shows `text`, the rows and both action buttons wait for the next list.
    void showBusy (const juce::String& text);
    bool isBusy() const noexcept { return busy; }

    // A click on a row: toggles the tick of a safe row, nothing else.
    void toggleRow (int row);
    // The ticked safe folders in row order.
    std::vector<juce::File> selectedFolders() const;
    void cleanUpSelected();

    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<StorageCleanupEntry>& getEntries() const noexcept { return entries; }
    bool isTicked (int row) const { return row >= 0 && row < (int) ticks.size() && ticks[(size_t) row]; }
    juce::String getSummaryText() const { return summaryLabel.getText(); }
    juce::String getDetailsText() const { return detailsLabel.getText(); }
    juce::ListBox& getList() noexcept { return list; }
    juce::Button& getCleanUpButton() noexcept { return cleanUpButton; }
    juce::Button& getRefreshButton() noexcept { return refreshButton; }
    juce::Button& getCloseButton() noexcept { return closeButton; }

    static juce::String statusText (int status);

private:
    class RowsModel final : public juce::ListBoxModel
    {
    public:
        explicit RowsModel (StorageCleanupComponent& ownerView) : view (ownerView) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        StorageCleanupComponent& view;
    };

    void updateSummary();
    void updateDetails();

    std::vector<StorageCleanupEntry> entries;
    std::vector<bool> ticks;
    bool busy = false;

    juce::Label titleLabel { {}, "Tarvelo Storage Cleanup" };
    juce::Label hintLabel { {}, "Tarvelo found old imported media folders that appear unused. Files still referenced by "
                                "Sets or the Media Library will be kept. Cleanup never touches your watched folders or "
                                "source media outside Tarvelo's app data." };
    juce::Label summaryLabel;
    form::AutoHeightLabel detailsLabel;
    RowsModel rowsModel { *this };
    juce::ListBox list;
    FooterButton cleanUpButton { FooterButton::primary, "Clean Up Selected" };
    FooterButton refreshButton { FooterButton::secondary, "Refresh" };
    FooterButton closeButton { FooterButton::cancel, "Close" };
};

} // namespace tarvelo
