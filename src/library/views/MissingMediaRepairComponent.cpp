/*
 * Shows a list of missing media entries and turns button presses, choosers and dialogs into calls
 * on the owner's callbacks. The entries vector is the shared state: the row model draws from it,
 * the actions copy from it, and a scan empties it until the new list comes in. A refresh calls
 * onRescan, the owner answers with showScanning and later hands its token to showEntries, which
 * fills the list and turns the buttons back on. Relink and folder search both end in such a
 * refresh. Choosers and dialogs answer later, so their callbacks look the view up again through a
 * weak reference before touching it.
 */
#include "library/views/MissingMediaRepairComponent.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

MissingMediaRepairComponent::MissingMediaRepairComponent (std::vector<MissingMediaEntry> entriesToShow)
    : entries (std::move (entriesToShow)), fileChoosers (platform::makeNativeFileChoosers())
{
    const auto& theme = currentTheme();
    styleTitleLabel (title);
    addAndMakeVisible (title);
    styleHintLabel (hint);
    addAndMakeVisible (hint);

    refreshButton.onClick = [this] { refreshEntries(); };
    exportButton.onClick = [this] { showExportMenu(); };
    relinkButton.onClick = [this] { launchRelinkChooser(); };
    searchButton.onClick = [this] { launchSearchChooser(); };
    ignoreButton.onClick = [this] { closeWindow(); };
    addAndMakeVisible (refreshButton);
    addAndMakeVisible (exportButton);
    addAndMakeVisible (relinkButton);
    addAndMakeVisible (searchButton);
    addAndMakeVisible (ignoreButton);

    list.setModel (&rowsModel);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, theme.colour (ThemeColourIndex::dialogBackground));
    list.setColour (juce::ListBox::outlineColourId, theme.colour (ThemeColourIndex::divider));
    list.setOutlineThickness (1);
    list.setMultipleSelectionEnabled (true);
    addAndMakeVisible (list);

    // Fills in the hint before setSize, because the layout that setSize triggers measures the
    // hint's text to find its height.
    updateSummary();
    setSize (initialWidth, initialHeight);
}

MissingMediaRepairComponent::~MissingMediaRepairComponent()
{
    // Detaches the model first, so the list asks for no rows while the members are being
    // destroyed.
    list.setModel (nullptr);
}

void MissingMediaRepairComponent::status (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

// Brings title, hint, buttons and list into line with entries, so it has to run after entries
// changes. It leaves the Refresh button alone; showScanning and showEntries switch that one.
void MissingMediaRepairComponent::updateSummary()
{
    const auto n = (int) entries.size();
    if (n > 0)
    {
        title.setText (juce::String (n) + " missing media " + (n == 1 ? "file" : "files"), juce::dontSendNotification);
        hint.setText ("Cue pads remain assigned. Select a row to relink, or pick a folder to search by filename.",
                      juce::sendNotification);
    }
    else
    {
        title.setText ("No missing media in this Set.", juce::dontSendNotification);
        hint.setText ("Every cue pad's referenced media file resolves on disk.", juce::sendNotification);
    }
    relinkButton.setEnabled (n > 0);
    searchButton.setEnabled (n > 0);
    exportButton.setEnabled (n > 0);
    // ListBox keeps its own idea of the row count, so it must be told about the change. The
    // repaint covers a new list of the same length, where only the contents of the rows differ.
    list.updateContent();
    list.repaint();
}

void MissingMediaRepairComponent::refreshEntries()
{
    if (! onRescan)
        return;
    // The flag is up only while onRescan runs. A showScanning call made inside it therefore counts
    // as a refresh and records the old number of entries; one made at another time records -1, and
    // no "resolved" message follows.
    refreshing = true;
    onRescan();
    refreshing = false;
}

std::uint64_t MissingMediaRepairComponent::showScanning()
{
    // A scan that replaces one still running keeps the count the first
    // one started from.
    if (! scanning)
        countBeforeRefresh = refreshing ? (int) entries.size() : -1;
    // Set after the count above is taken and before entries is cleared. With 5 entries, a refresh
    // stores 5; a second scan begun before the answer finds entries empty but keeps the 5, so a
    // final list of 3 reports "2 resolved, 3 remaining".
    scanning = true;
    // The rows wait for the new list: nothing stale can be relinked meanwhile.
    entries.clear();
    list.deselectAllRows();
    list.updateContent();
    list.repaint();
    // The text holds a UTF-8 ellipsis, and juce::String's plain char constructor expects ASCII,
    // hence the explicit CharPointer_UTF8.
    title.setText (juce::String (juce::CharPointer_UTF8 (scanningText)), juce::dontSendNotification);
    hint.setText ("Checking every cue pad's media file.", juce::sendNotification);
    relinkButton.setEnabled (false);
    searchButton.setEnabled (false);
    exportButton.setEnabled (false);
    refreshButton.setEnabled (false);
    return ++scanToken;
}

void MissingMediaRepairComponent::showEntries (std::uint64_t token, std::vector<MissingMediaEntry> newEntries)
{
    // After two scans with tokens 1 and 2, a list for token 1 leaves the view scanning until token
    // 2 arrives. The scanning test also drops a second answer to a token already used.
    if (token != scanToken || ! scanning)
        return;
    scanning = false;
    refreshButton.setEnabled (true);
    // Copied and reset to -1 at once, so this count cannot leak into a later scan that was not
    // started by a refresh. The message below needs a count of 0 or more and a shorter list; an
    // equal or longer one stays silent.
    const int oldCount = countBeforeRefresh;
    countBeforeRefresh = -1;
    entries = std::move (newEntries);
    const auto newCount = (int) entries.size();
    list.deselectAllRows();
    list.scrollToEnsureRowIsOnscreen (0);
    updateSummary();
    if (oldCount >= 0 && newCount < oldCount)
        status (juce::String (juce::CharPointer_UTF8 ("Missing media list refreshed \xe2\x80\x94 ")) + juce::String (oldCount - newCount)
                + " resolved, " + juce::String (newCount) + " remaining");
}

void MissingMediaRepairComponent::launchRelinkChooser()
{
    if (! onRelink)
        return;
    // Works on exactly one selected row; none or several only produce a status message.
    const auto rows = list.getSelectedRows();
    if (rows.size() == 0)
    {
        status ("Select a missing cue pad first.");
        return;
    }
    if (rows.size() > 1)
    {
        status ("Relink Selected works on one cue pad. Use Search Folder for multiple.");
        return;
    }
    const int row = rows[0];
    if (row < 0 || row >= (int) entries.size())
        return;
    // A copy, not a reference: entries may be cleared or replaced by a scan while the chooser is
    // open.
    const auto entry = entries[(size_t) row];

    platform::FileChoosers::Request request;
    request.title = "Relink " + entry.cueName.quoted();
    // Starts in the folder the file used to be in, if that path is absolute and the folder still
    // exists, otherwise in the user's music folder. createFileWithoutCheckingPath accepts a
    // relative path without the assertion of the normal constructor; the isAbsolutePath test then
    // rules it out.
    const auto folder = juce::File::createFileWithoutCheckingPath (entry.originalPath).getParentDirectory();
    request.initialLocation = juce::File::isAbsolutePath (entry.originalPath) && folder.isDirectory()
                                  ? folder
                                  : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.patterns = relinkPatterns;
    fileChoosers->choose (request, [safe = juce::WeakReference<MissingMediaRepairComponent> (this), entry]
                                   (const juce::File& chosen)
    {
        auto* self = safe.get();
        if (self == nullptr || chosen == juce::File())
            return;
        if (self->onRelink)
            self->onRelink (entry, chosen);
        // Looked up again because onRelink is the owner's code and may have destroyed the view.
        if (auto* still = safe.get())
            still->refreshEntries();
    });
}

void MissingMediaRepairComponent::launchSearchChooser()
{
    if (! onSearchFolder)
        return;
    std::vector<MissingMediaEntry> subset;
    // Only a partial selection is passed on. Of 5 rows, 2 selected give a subset of 2, while 0 or
    // 5 selected give an empty one, so the owner sees no difference between selecting nothing and
    // selecting all.
    const auto rows = list.getSelectedRows();
    if (rows.size() > 0 && rows.size() < (int) entries.size())
        for (int i = 0; i < rows.size(); ++i)
            if (const int row = rows[i]; row >= 0 && row < (int) entries.size())
                subset.push_back (entries[(size_t) row]);

    platform::FileChoosers::Request request;
    request.title = "Search a folder for missing media";
    request.initialLocation = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.patterns = "*";
    request.chooseFolders = true;
    fileChoosers->choose (request, [safe = juce::WeakReference<MissingMediaRepairComponent> (this),
                                    subset = std::move (subset)] (const juce::File& chosen)
    {
        auto* self = safe.get();
        if (self == nullptr || chosen == juce::File() || ! chosen.isDirectory())
            return;
        self->confirmRecursionThenSearch (chosen, subset);
    });
}

void MissingMediaRepairComponent::confirmRecursionThenSearch (const juce::File& folder,
                                                              std::vector<MissingMediaEntry> subset)
{
    const auto message = "Search " + folder.getFileName().quoted() + " for missing media filenames.\n\n"
                         "Include subfolders too? Recursive scans of large folders may take a moment.";
    // The answer is read as a position in this list: 0 searches subfolders, 1 the folder alone,
    // anything else does nothing. Changing the order of the buttons means changing the tests in
    // onResult too.
    std::vector<CustomConfirmDialog::Button> buttons { { "Yes (recursive)", (int) FooterButton::primary },
                                                       { "No (this folder)", (int) FooterButton::secondary },
                                                       { "Cancel", (int) FooterButton::cancel } };
    auto onResult = [safe = juce::WeakReference<MissingMediaRepairComponent> (this), folder,
                     subset = std::move (subset)] (int chosen)
    {
        auto* self = safe.get();
        if (self == nullptr || (chosen != 0 && chosen != 1))
            return;
        if (self->onSearchFolder)
            self->onSearchFolder (folder, chosen == 0, subset);
        if (auto* still = safe.get())
            still->refreshEntries();
    };
    if (showConfirm)
        showConfirm (this, CustomConfirmDialog::information, "Search Folder", message, std::move (buttons),
                     std::move (onResult));
    else
        showConfirmDialog (getTopLevelComponent(), CustomConfirmDialog::information, "Search Folder", message,
                           std::move (buttons), std::move (onResult));
}

void MissingMediaRepairComponent::showExportMenu()
{
    if (! onExportReport)
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Export as JSON...");
    menu.addItem (2, "Export as CSV...");
    // A menu dismissed without a choice answers 0, which is why the item ids start at 1 and other
    // values are ignored.
    auto onResult = [safe = juce::WeakReference<MissingMediaRepairComponent> (this)] (int chosen)
    {
        if (auto* self = safe.get(); self != nullptr && (chosen == 1 || chosen == 2))
            self->launchExportChooser (chosen == 2);
    };
    if (showMenu)
        showMenu (std::move (menu), exportButton, std::move (onResult));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&exportButton), std::move (onResult));
}

void MissingMediaRepairComponent::launchExportChooser (bool csv)
{
    const juce::String extension = csv ? ".csv" : ".json";
    platform::FileChoosers::Request request;
    request.title = csv ? "Export Missing Media Report (CSV)" : "Export Missing Media Report (JSON)";
    request.initialLocation = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                  .getChildFile ("Tarvelo Missing Media Report" + extension);
    request.patterns = "*" + extension;
    request.saveMode = true;
    request.warnAboutOverwrite = true;
    fileChoosers->choose (request, [safe = juce::WeakReference<MissingMediaRepairComponent> (this), extension]
                                   (const juce::File& chosen)
    {
        auto* self = safe.get();
        if (self == nullptr || chosen == juce::File())
            return;
        auto target = chosen;
        // onExportReport gets no format flag, so the extension is what tells the owner the format.
        // For CSV, "report" and "report.txt" both become "report.csv", while "report.CSV" is kept
        // as typed.
        if (! target.getFileExtension().equalsIgnoreCase (extension))
            target = target.withFileExtension (extension.substring (1));
        // Passes entries as they stand when the file is chosen, not as they were when the chooser
        // opened.
        if (self->onExportReport)
            self->onExportReport (self->entries, target);
    });
}

void MissingMediaRepairComponent::rowDoubleClicked (int row)
{
    if (row < 0 || row >= (int) entries.size())
        return;
    // The last argument deselects the other rows, so launchRelinkChooser finds one selected row
    // even if several were selected before.
    list.selectRow (row, false, true);
    launchRelinkChooser();
}

void MissingMediaRepairComponent::closeWindow()
{
    // Does nothing when the view is not inside a DialogWindow.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void MissingMediaRepairComponent::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().colour (ThemeColourIndex::barBackground));
}

void MissingMediaRepairComponent::resized()
{
    // Strips are cut from the edges inwards and the list gets what remains, so the order of the
    // cuts sets the layout. At the initial width of 820, 792 remain inside the margins and the
    // title gets 554 of them beside the two header buttons.
    auto area = getLocalBounds().reduced (14);
    auto header = area.removeFromTop (28);
    refreshButton.setBounds (header.removeFromRight (90));
    header.removeFromRight (6);
    exportButton.setBounds (header.removeFromRight (130));
    header.removeFromRight (12);
    title.setBounds (header);

    // The hint's height depends on how its text wraps at this width, so the list below shrinks
    // when the hint needs more lines.
    hint.setBounds (area.removeFromTop (hint.getHeightForWidth (area.getWidth())));

    auto footer = area.removeFromBottom (32);
    ignoreButton.setBounds (footer.removeFromRight (110));
    footer.removeFromRight (6);
    searchButton.setBounds (footer.removeFromRight (130));
    footer.removeFromRight (6);
    relinkButton.setBounds (footer.removeFromRight (150));

    area.removeFromTop (6);
    area.removeFromBottom (8);
    list.setBounds (area);
}

int MissingMediaRepairComponent::RowsModel::getNumRows()
{
    return (int) owner.entries.size();
}

void MissingMediaRepairComponent::RowsModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                               bool selected)
{
    // ListBox may ask for a row past the end of the list, so the index is checked before entries
    // is read.
    if (row < 0 || row >= (int) owner.entries.size())
        return;
    const auto& theme = currentTheme();
    if (selected)
        g.fillAll (theme.colour (ThemeColourIndex::accent).withAlpha (0.18f));
    else if (row % 2 == 1)
        g.fillAll (theme.colour (ThemeColourIndex::dialogBackground).darker (0.08f));
    const auto& entry = owner.entries[(size_t) row];
    g.setFont (uiFontOfHeight (16.0f));
    g.setColour (theme.colour (ThemeColourIndex::textPrimary));
    const auto left = juce::Justification::centredLeft;
    g.drawText (entry.cueName.isEmpty() ? juce::String ("(unnamed)") : entry.cueName, 8, 0, 200, height, left, true);
    g.drawText (entry.bankName, 212, 0, 130, height, left, true);
    g.drawText (entry.fileName, 346, 0, 220, height, left, true);
    g.setColour (theme.colour (ThemeColourIndex::textSecondary));
    // The path takes the rest of the row less a margin of 8: a row 792 wide gives it 214. Below a
    // width of 718 it stays at 140 and runs past the row's edge.
    g.drawText (entry.originalPath, 570, 0, std::max (140, width - 578), height, left, true);
}

void MissingMediaRepairComponent::RowsModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    owner.rowDoubleClicked (row);
}

} // namespace tarvelo
