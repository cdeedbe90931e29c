#pragma once

#include "sets/SetHistoryExport.h"
#include "sets/SetHistoryLog.h"
#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

// The "Set History" window's content: a searchable list of the loaded
// history events, a details pane, and export of the shown events as JSON or
// CSV. Lives in its dialog window and keeps a reference to the log, which
// outlives it. Message thread only.
class SetHistoryViewComponent final : public juce::Component,
                                      private juce::ChangeListener
{
public:
    enum class Format
    {
        json = 0,
        csv = 1
    };

    explicit SetHistoryViewComponent (SetHistoryLog& log);
    ~SetHistoryViewComponent() override;

    // Set by the opener.
    juce::String setName, stableSetId, sourceFile;
    std::function<void (const juce::String&)> onStatus;

    void applyFilter();
    void showDetails();
    void showExportMenu();
    void launchExportChooser (Format format);
    // The end of the export dialog: an empty file is a cancel. A name without
    // the format's extension gets it.
    void finishExport (const juce::File& chosen, Format format);
    void postStatus (const juce::String& text);

    // What an export now writes: the visible rows in display order.
    SetHistoryExport makeExport() const;

    const std::vector<int>& getVisibleRows() const noexcept { return visibleRows; }
    juce::TextEditor& getSearchEditor() noexcept { return searchEditor; }
    juce::ListBox& getList() noexcept { return list; }
    juce::String getSummaryText() const { return summaryLabel.getText(); }
    juce::String getDetailsText() const { return detailsEditor.getText(); }

    void resized() override;

private:
    class RowsModel final : public juce::ListBoxModel
    {
    public:
        explicit RowsModel (SetHistoryViewComponent& ownerView) : view (ownerView) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        SetHistoryViewComponent& view;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshFromLog();
    const SetHistoryLog::Entry* visibleEntry (int row) const;

    SetHistoryLog& log;
    juce::Label searchLabel { {}, "Search:" };
    juce::TextEditor searchEditor;
    FooterButton refreshButton { FooterButton::secondary, "Refresh" };
    FooterButton exportButton { FooterButton::primary, "Export..." };
    juce::Label summaryLabel;
    juce::ListBox list;
    RowsModel rowsModel { *this };
    juce::TextEditor detailsEditor;
    std::unique_ptr<juce::FileChooser> chooser;
    std::vector<int> visibleRows;
};

} // namespace tarvelo
