#pragma once

#include "ui/widgets/FooterButton.h"
#include "ui/widgets/LayoutHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// The content of the window "Export Bank Collection Package": the open
// Set's Banks with a tick each, the collection's name, whether media goes
// along, and a summary of what is ticked; "Export" hands the ticked Banks'
// indexes on (only with at least one tick). The Bank flows create it,
// fill it once and show it in a dialog window that owns it. Message thread.
class BankCollectionExportComponent final : public juce::Component
{
public:
    static constexpr int dialogWidth = 560;
    static constexpr int dialogHeight = 480;
    static constexpr int rowHeight = 22;

    // One Bank of the list.
    struct BankRow
    {
        juce::String name;
        int bankIndex = 0;   // the key the chosen Banks are found again by
        int cuePadCount = 0;
    };

    BankCollectionExportComponent();

    // Stores the rows with every one ticked; an empty name field gets the
    // Set's display name followed by " collection".
    void setBanks (std::vector<BankRow> rows, const juce::String& setDisplayName);
    void updateSelectionSummary();

    // (ticked Banks' indexes in row order, include media, the name as typed)
    std::function<void (std::vector<int> bankIndices, bool includeMedia, juce::String collectionName)> onExport;

    void selectAll();
    void clearSelection();
    void toggleRow (int row);
    void exportTicked();

    const std::vector<BankRow>& getRows() const noexcept { return rows; }
    bool isTicked (int row) const;
    juce::String getSummaryText() const { return summary.getText(); }
    juce::Colour getSummaryColour() const { return summary.findColour (juce::Label::textColourId); }
    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::ToggleButton& getIncludeMediaToggle() noexcept { return includeMedia; }
    juce::Button& getExportButton() noexcept { return exportButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::ListBox& getList() noexcept { return list; }
    juce::Component& getTitle() noexcept { return title; }
    juce::Component& getDescription() noexcept { return description; }
    juce::Component& getNameLabel() noexcept { return nameLabel; }
    juce::Component& getSelectAllButton() noexcept { return selectAllButton; }
    juce::Component& getClearButton() noexcept { return clearButton; }
    juce::Component& getSummary() noexcept { return summary; }
    // Where a row's fields are drawn, for a row `width` by `height`: the
    // tick box, the Bank name and the cue pad count.
    struct RowLayout
    {
        juce::Rectangle<float> box, tick;
        juce::Rectangle<int> name, count;
    };
    static RowLayout layoutRow (int width, int height);

    void paint (juce::Graphics&) override;
    void resized() override;

    class ListModel final : public juce::ListBoxModel
    {
    public:
        explicit ListModel (BankCollectionExportComponent& owner) : owner (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    private:
        BankCollectionExportComponent& owner;
    };

private:
    void refreshList();
    void closeWindow();

    std::vector<BankRow> rows;
    std::vector<bool> ticks;
    juce::Label title, nameLabel, summary;
    form::AutoHeightLabel description; // as tall as its text at the dialog's width
    juce::TextEditor nameField;
    FooterButton selectAllButton { FooterButton::secondary, "Select All" };
    FooterButton clearButton { FooterButton::secondary, "Clear" };
    ListModel listModel { *this };
    juce::ListBox list;
    juce::ToggleButton includeMedia { "Include media files used by selected Banks" };
    FooterButton exportButton { FooterButton::primary, "Export" };
    FooterButton cancelButton { FooterButton::cancel, "Cancel" };
};

// The summary line of a selection: "Select at least one Bank to export."
// without a tick, else "2 of 5 Banks selected  ·  31 cue pads" (the Bank
// word follows the number of rows, the cue pad word the pad total).
juce::String bankCollectionSelectionSummary (int ticked, int rowCount, int cuePads);

} // namespace tarvelo
