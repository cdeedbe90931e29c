#pragma once

#include "sets/SetsRegistry.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/LayoutHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

// The content of the "Recently Deleted Sets" window: the registry's deleted
// Sets, newest deletion first, whether each file is still where it was, and
// "Restore Set" for the selected one. Whether a file is present is looked at
// anew at every paint and every selection change. The window owns the view;
// its two callbacks belong to the main controller that opened it. Message
// thread only.
class RecentlyDeletedSetsComponent final : public juce::Component
{
public:
    static constexpr int rowHeight = 22;
    static constexpr int defaultWidth = 760, defaultHeight = 460;

    static constexpr const char* noSelectionText =
        "Select a Set above to see its file path. Restore brings it back to the Set list; media files and library "
        "entries are left untouched.";
    static constexpr const char* fileMissingText =
        "File missing: Tarvelo knows about this deleted Set, but the .tarvelo file is no longer at the saved "
        "location. You can locate the file manually before restoring.";

    RecentlyDeletedSetsComponent();
    ~RecentlyDeletedSetsComponent() override;

    // Restores the Set (its stable id and file); called only for a selected
    // row whose file exists.
    std::function<void (const juce::String& stableSetId, const juce::File& file)> onRestore;
    // Hands the view its rows again (the opener lists the registry's deleted
    // Sets through setRows); called after a restore succeeded.
    std::function<void()> reloadRows;

    // Replaces the rows, sets the count ("1 deleted Set", "3 deleted Sets"),
    // refreshes the list and the details.
    void setRows (std::vector<SetsRegistry::Entry> newRows);
    // The details text and whether "Restore Set" is enabled, for the
    // selected row (or none).
    void updateDetails();
    // What "Restore Set" does: onRestore for the selected row when its file
    // exists; nothing otherwise.
    void restoreSelected();

    const std::vector<SetsRegistry::Entry>& getRows() const noexcept { return rows; }
    juce::ListBox& getList() noexcept { return list; }
    juce::Button& getRestoreButton() noexcept { return restoreButton; }
    juce::Button& getCloseButton() noexcept { return closeButton; }
    juce::String getCountText() const { return countLabel.getText(); }
    juce::String getDetailsText() const { return detailsLabel.getText(); }
    juce::Rectangle<int> getDetailsBounds() const { return detailsLabel.getBounds(); }

    void resized() override;

private:
    class RowsModel final : public juce::ListBoxModel
    {
    public:
        explicit RowsModel (RecentlyDeletedSetsComponent& ownerView) : view (ownerView) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        RecentlyDeletedSetsComponent& view;
    };

    const SetsRegistry::Entry* selectedRow() const;

    std::vector<SetsRegistry::Entry> rows;
    juce::Label titleLabel { {}, "Recently Deleted Sets" };
    juce::Label countLabel;
    form::AutoHeightLabel detailsLabel;
    RowsModel rowsModel { *this };
    juce::ListBox list;
    FooterButton restoreButton { FooterButton::primary, "Restore Set" };
    FooterButton closeButton { FooterButton::cancel, "Close" };
};

// The count label's text: "1 deleted Set", else "<n> deleted Sets".
juce::String deletedSetsCountText (int count);

} // namespace tarvelo
