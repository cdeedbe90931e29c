#pragma once

#include "ui/widgets/FooterButton.h"
#include "ui/widgets/LayoutHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// One file an import refused: the name shown and the path it came from.
struct RejectedMediaEntry
{
    juce::String fileName;
    juce::String path;
};

// The content of the window "Media that couldn't be imported": the files an
// import refused, for re-importing a selection once fixed, and the way to
// the folder where their copies were set aside. The list never changes
// after construction. Message thread only.
class RejectedMediaReviewComponent final : public juce::Component
{
public:
    static constexpr int initialWidth = 720;
    static constexpr int initialHeight = 440;
    static constexpr int rowHeight = 26;

    explicit RejectedMediaReviewComponent (std::vector<RejectedMediaEntry> entries);

    // Re-import Selected (enabled only while rows are selected), with the
    // selected entries in row order (then the window closes); Open Folder.
    std::function<void (const std::vector<RejectedMediaEntry>& selected)> onReimport;
    std::function<void()> onOpenFolder;

    const std::vector<RejectedMediaEntry>& getEntries() const noexcept { return entries; }
    juce::ListBox& getList() noexcept { return list; }
    juce::Button& getSelectAllButton() noexcept { return selectAllButton; }
    juce::Button& getReimportButton() noexcept { return reimportButton; }
    juce::Button& getOpenFolderButton() noexcept { return openFolderButton; }
    juce::Button& getCloseButton() noexcept { return closeButton; }
    juce::String getTitleText() const { return title.getText(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    class RowModel final : public juce::ListBoxModel
    {
    public:
        explicit RowModel (RejectedMediaReviewComponent& owner) : owner (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        RejectedMediaReviewComponent& owner;
    };

private:
    void selectAll();
    void reimportSelected();
    void closeWindow();

    const std::vector<RejectedMediaEntry> entries;
    juce::Label title;
    form::AutoHeightLabel hint;
    FooterButton selectAllButton { FooterButton::secondary, "Select All" };
    RowModel rowModel { *this };
    juce::ListBox list;
    FooterButton reimportButton { FooterButton::primary, "Re-import Selected" };
    FooterButton openFolderButton { FooterButton::secondary, "Open Folder" };
    FooterButton closeButton { FooterButton::cancel, "Close" };
};

} // namespace tarvelo
