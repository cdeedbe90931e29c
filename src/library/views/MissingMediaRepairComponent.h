#pragma once

#include "platform/FileChoosers.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/LayoutHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

// One cue pad of the open Set whose media file cannot be found.
struct MissingMediaEntry
{
    int bankIndex = -1;      // the Bank's position in the Set, -1 when its Bank is gone
    juce::String bankName;
    juce::String stableBankId;
    int slotIndex = 0;
    int cartId = -1;
    juce::String cueName;    // may be empty
    juce::String originalPath;
    juce::String fileName;   // the last element of originalPath
};

// The content of the "Missing Media" window: the cue pads of the open Set
// whose file has gone, with relinking one pad to a chosen file, searching a
// folder by file name, exporting the list as a report, and a rescan. The
// view touches no file itself: every action is a callback of its owner.
// Every chooser answer and dialog answer holds only a weak reference to the
// view. Message thread only.
class MissingMediaRepairComponent final : public juce::Component
{
public:
    static constexpr int initialWidth = 820, initialHeight = 520;
    static constexpr int rowHeight = 26;
    static constexpr const char* relinkPatterns = "*.wav;*.mp3;*.m4a;*.aif;*.aiff;*.flac;*.ogg;*.aac;*.m4b";

    explicit MissingMediaRepairComponent (std::vector<MissingMediaEntry> entries);
    ~MissingMediaRepairComponent() override;

    // Asks the owner for a fresh list; the owner answers later through
    // showScanning() and showEntries().
    std::function<void()> onRescan;
    std::function<void (const MissingMediaEntry&, const juce::File& chosenFile)> onRelink;
    std::function<void (const juce::File& folder, bool recursive, const std::vector<MissingMediaEntry>& subset)>
        onSearchFolder;
    std::function<void (const std::vector<MissingMediaEntry>& entries, const juce::File& target)> onExportReport;
    std::function<void (const juce::String& message)> onStatus;

    // How a question is put (showConfirmDialog by default), and the file
    // dialogs (the framework's by default): seams for tests.
    std::function<void (juce::Component*, int icon, const juce::String& title, const juce::String& message,
                        std::vector<CustomConfirmDialog::Button>, std::function<void (int)> onResult)>
        showConfirm;
    void setFileChoosers (std::unique_ptr<platform::FileChoosers> choosers) { fileChoosers = std::move (choosers); }
    // The export menu, answered with 1 (JSON), 2 (CSV) or 0; a pop-up menu
    // under the button by default.
    std::function<void (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> onResult)> showMenu;

    void refreshEntries();
    // While the owner lists the missing pads: the title says so and the
    // actions wait. Returns the token the list must come back with.
    std::uint64_t showScanning();
    // The owner's list for the newest scan; a list for an older scan is
    // dropped. After a refresh that resolved pads, the status says how many.
    void showEntries (std::uint64_t token, std::vector<MissingMediaEntry> newEntries);
    bool isScanning() const noexcept { return scanning; }
    static constexpr const char* scanningText = "Scanning for missing media\xe2\x80\xa6";
    void launchRelinkChooser();
    void launchSearchChooser();
    void confirmRecursionThenSearch (const juce::File& folder, std::vector<MissingMediaEntry> subset);
    void showExportMenu();
    void launchExportChooser (bool csv);
    // A double-click on a row: that row alone, then the relink chooser.
    void rowDoubleClicked (int row);

    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<MissingMediaEntry>& getEntries() const noexcept { return entries; }
    juce::ListBox& getList() noexcept { return list; }
    juce::String getTitleText() const { return title.getText(); }
    juce::String getHintText() const { return hint.getText(); }
    juce::Button& getRefreshButton() noexcept { return refreshButton; }
    juce::Button& getExportButton() noexcept { return exportButton; }
    juce::Button& getRelinkButton() noexcept { return relinkButton; }
    juce::Button& getSearchButton() noexcept { return searchButton; }
    juce::Button& getIgnoreButton() noexcept { return ignoreButton; }

    class RowsModel final : public juce::ListBoxModel
    {
    public:
        explicit RowsModel (MissingMediaRepairComponent& owner) : owner (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    private:
        MissingMediaRepairComponent& owner;
    };

private:
    void updateSummary();
    void status (const juce::String& text);
    void closeWindow();

    std::vector<MissingMediaEntry> entries;
    std::uint64_t scanToken = 0;
    bool scanning = false, refreshing = false;
    int countBeforeRefresh = -1;
    std::unique_ptr<platform::FileChoosers> fileChoosers;
    juce::Label title;
    form::AutoHeightLabel hint;
    FooterButton refreshButton { FooterButton::secondary, "Refresh" };
    FooterButton exportButton { FooterButton::secondary, "Export Report..." };
    FooterButton relinkButton { FooterButton::primary, "Relink Selected..." };
    FooterButton searchButton { FooterButton::secondary, "Search Folder..." };
    FooterButton ignoreButton { FooterButton::cancel, "Ignore for Now" };
    RowsModel rowsModel { *this };
    juce::ListBox list;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MissingMediaRepairComponent)
    JUCE_DECLARE_NON_COPYABLE (MissingMediaRepairComponent)
};

} // namespace tarvelo
