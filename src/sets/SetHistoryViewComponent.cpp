/*
 * Shows the history log as a searchable list with a details pane and exports the rows on display.
 * The list holds no entries itself: a vector of indexes into the log's entries links each row to
 * its data, and it is rebuilt whenever the query or the log changes. The order is fixed: filter
 * first, then refresh the list and details, which read the new indexes. Exporting runs from menu
 * to file chooser to writer, with the first two asynchronous, so the view may be gone when they
 * answer.
 */
#include "sets/SetHistoryViewComponent.h"

#include "sets/SetFileNames.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

constexpr int rowHeight = 22;

juce::String extensionOf (SetHistoryViewComponent::Format format)
{
    return format == SetHistoryViewComponent::Format::json ? ".json" : ".csv";
}

} // namespace

SetHistoryViewComponent::SetHistoryViewComponent (SetHistoryLog& historyLog) : log (historyLog)
{
    const auto& theme = currentTheme();

    styleHeadingLabel (searchLabel);
    addAndMakeVisible (searchLabel);

    styleTextEditor (searchEditor);
    searchEditor.setTextToShowWhenEmpty ("event type, message, details...", theme.textMuted);
    searchEditor.onTextChange = [this]
    {
        // Typing filters the entries already loaded; the database is not read again.
        applyFilter();
        refreshFromLog();
    };
    addAndMakeVisible (searchEditor);

    refreshButton.onClick = [this]
    {
        log.reload();
        // The log's change message is delivered later on the message thread, so the view is
        // brought up to date here without waiting for it. With no connection attached, the reload
        // sends no message and these calls alone show the emptied list.
        applyFilter();
        refreshFromLog();
    };
    addAndMakeVisible (refreshButton);
    exportButton.onClick = [this] { showExportMenu(); };
    addAndMakeVisible (exportButton);

    styleSecondaryLabel (summaryLabel);
    summaryLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (summaryLabel);

    list.setModel (&rowsModel);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, theme.dialogBackground);
    list.setColour (juce::ListBox::outlineColourId, theme.divider);
    list.setOutlineThickness (1);
    addAndMakeVisible (list);

    detailsEditor.setMultiLine (true, true);
    detailsEditor.setReadOnly (true);
    detailsEditor.setScrollbarsShown (true);
    detailsEditor.setCaretVisible (false);
    styleTextEditor (detailsEditor);
    // Comes after the shared styling so that this font is the one that stays; the details text
    // pads its labels with spaces and lines up only in a monospaced font.
    detailsEditor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    addAndMakeVisible (detailsEditor);

    log.addChangeListener (this);
    log.reload();
    // Fills the view at once; the change message from the reload arrives only after construction.
    applyFilter();
    showDetails();
    // Comes last because it triggers resized(), which lays out the children set up above.
    setSize (760, 560);
}

SetHistoryViewComponent::~SetHistoryViewComponent()
{
    // The log keeps a plain pointer to its listener and outlives this view, so a later event would
    // call a destroyed object without this.
    log.removeChangeListener (this);
    chooser.reset();
    // Keeps the list from asking the row model for anything while the members are being destroyed.
    list.setModel (nullptr);
}

// Maps a list row to its entry through two range checks. The second covers the time between a
// change of the log and the next filter run: if 40 entries shrink to 10, row 30 may still hold
// index 30 and gives null. The pointer refers into the log's vector, so use it at once and do not
// keep it across an append or reload.
const SetHistoryLog::Entry* SetHistoryViewComponent::visibleEntry (int row) const
{
    const auto& entries = log.getEntries();
    if (row < 0 || row >= (int) visibleRows.size())
        return nullptr;
    const auto index = visibleRows[(size_t) row];
    return index >= 0 && index < (int) entries.size() ? &entries[(size_t) index] : nullptr;
}

// Must run after each change of the query or the log, since the stored indexes refer to the
// entries as they were when it last ran.
void SetHistoryViewComponent::applyFilter()
{
    const auto& entries = log.getEntries();
    visibleRows = filterHistoryEntries (entries, searchEditor.getText());
    summaryLabel.setText (historySummaryText ((int) visibleRows.size(), (int) entries.size()), juce::dontSendNotification);
}

void SetHistoryViewComponent::refreshFromLog()
{
    list.updateContent();
    // Updating the content deals with a changed row count; the repaint covers the case where the
    // count is the same but the rows show other entries.
    list.repaint();
    // The selection is a row number, so after filtering it may stand for another entry and the
    // details have to follow.
    showDetails();
}

void SetHistoryViewComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // An append puts its entry at the front and shifts the older ones by one, so the old indexes
    // would point at the wrong entries.
    applyFilter();
    refreshFromLog();
}

void SetHistoryViewComponent::showDetails()
{
    // With nothing selected the row is -1, which gives no entry and clears the pane.
    const auto* entry = visibleEntry (list.getSelectedRow());
    detailsEditor.setText (entry != nullptr ? historyDetailsText (*entry) : juce::String(), false);
}

SetHistoryExport SetHistoryViewComponent::makeExport() const
{
    SetHistoryExport data;
    data.setName = setName;
    data.stableSetId = stableSetId;
    data.sourceFile = sourceFile;
    data.filter = searchEditor.getText();
    // Counts all loaded entries, while the rows below are only those that pass the filter.
    data.totalLoaded = (int) log.getEntries().size();
    // Walking the visible rows keeps the display order, and each entry is copied, so the export no
    // longer depends on the log.
    for (int row = 0; row < (int) visibleRows.size(); ++row)
        if (const auto* entry = visibleEntry (row))
            data.rows.push_back (*entry);
    return data;
}

void SetHistoryViewComponent::showExportMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Export as JSON...");
    menu.addItem (2, "Export as CSV...");
    // The menu answers after this method has returned, possibly when the view is already deleted;
    // the safe pointer is then null.
    juce::Component::SafePointer<SetHistoryViewComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&exportButton),
                        [safe] (int result)
                        {
                            // Zero is the result of a menu closed without a choice.
                            if (safe == nullptr || result == 0)
                                return;
                            safe->launchExportChooser (result == 1 ? Format::json : Format::csv);
                        });
}

void SetHistoryViewComponent::launchExportChooser (Format format)
{
    const bool json = format == Format::json;
    // The Set name is cleaned before it goes into the suggestion: "Show/A" gives "Show_A
    // History.json".
    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                           .getChildFile (historyExportBaseName (setName) + " History" + extensionOf (format));
    // Held as a member because the chooser must outlive this call while its dialog is open.
    chooser = std::make_unique<juce::FileChooser> (json ? "Export Set History as JSON" : "Export Set History as CSV",
                                                   start, json ? "*.json" : "*.csv");
    juce::Component::SafePointer<SetHistoryViewComponent> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe, format] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->finishExport (fc.getResult(), format);
                          });
}

void SetHistoryViewComponent::finishExport (const juce::File& chosen, Format format)
{
    // A canceled dialog returns the empty file, which has to be caught before an extension is
    // added.
    if (chosen == juce::File())
    {
        postStatus ("History export canceled");
        return;
    }
    const auto extension = extensionOf (format);
    const auto target = historyExportTarget (chosen, extension);
    postStatus ("Exporting history...");

    juce::String error;
    // Collected after the file was chosen, so the export has the filter and entries of this
    // moment, not those from when the menu opened.
    const auto data = makeExport();
    const bool ok = format == Format::json ? writeSetHistoryJson (data, target, error)
                                           : writeSetHistoryCsv (data, target, error);
    if (ok)
        postStatus (juce::String::fromUTF8 ("History exported \xe2\x86\x92 ") + target.getFullPathName());
    else
        postStatus ("History export failed: " + (error.isNotEmpty() ? error : juce::String ("unknown error")));
}

void SetHistoryViewComponent::postStatus (const juce::String& text)
{
    // Without a callback the text is dropped, so a host need not set one.
    if (onStatus)
        onStatus (text);
}

void SetHistoryViewComponent::resized()
{
    auto area = getLocalBounds().reduced (12);
    // Fixed widths are taken from both ends and the search field gets what remains: at the initial
    // width of 760 that is 238 pixels.
    auto top = area.removeFromTop (juce::jmin (28, area.getHeight()));
    searchLabel.setBounds (top.removeFromLeft (54));
    top.removeFromLeft (6);
    refreshButton.setBounds (top.removeFromRight (88));
    top.removeFromRight (6);
    exportButton.setBounds (top.removeFromRight (96));
    top.removeFromRight (8);
    summaryLabel.setBounds (top.removeFromRight (240));
    searchEditor.setBounds (top);

    area.removeFromTop (8);
    const int rest = area.getHeight();
    // The list takes six tenths of the height but at least 140 pixels, and never more than there
    // is. At the initial height of 560 the rest is 500, giving 300 to the list and 192 to the
    // details; below 140 the list takes everything.
    list.setBounds (area.removeFromTop (juce::jmin (rest, juce::jmax (140, rest * 6 / 10))));
    area.removeFromTop (8);
    detailsEditor.setBounds (area);
}

//==============================================================================
int SetHistoryViewComponent::RowsModel::getNumRows()
{
    return (int) view.visibleRows.size();
}

void SetHistoryViewComponent::RowsModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                           bool selected)
{
    // The list may paint before the next filter run, so a row without an entry is left blank.
    const auto* entry = view.visibleEntry (row);
    if (entry == nullptr)
        return;
    const auto& theme = currentTheme();
    if (selected)
        g.fillAll (theme.accent.withAlpha (0.18f));
    else if (row % 2 == 1)
        g.fillAll (theme.dialogBackground.darker (0.08f));

    g.setFont (uiFontOfHeight (16.0f));
    g.setColour (theme.textPrimary);
    const auto just = juce::Justification::centredLeft;
    g.drawText (entry->createdAt.substring (0, 19), 8, 0, 150, height, just, true);
    g.drawText (humanizeEventType (entry->eventType), 162, 0, 170, height, just, true);
    // The message and details columns share what the two fixed columns leave. At width 720 the
    // details get 188 and the message 180, from 336 to 516, and the details start at 520. Neither
    // goes below 160, so in a narrow list they run past the right edge. The offsets here and in
    // the draw calls must change together.
    const int detailsWidth = juce::jmax (160, (width - 344) / 2);
    const int messageWidth = juce::jmax (160, width - detailsWidth - 352);
    g.drawText (entry->eventMessage, 336, 0, messageWidth, height, just, true);
    g.setColour (theme.textSecondary);
    g.drawText (summarizeDetailsJson (entry->detailsJson), messageWidth + 340, 0, detailsWidth, height, just, true);
}

void SetHistoryViewComponent::RowsModel::selectedRowsChanged (int)
{
    view.showDetails();
}

} // namespace tarvelo
