/*
 * The list box reads its rows from the component's own vector through a small model, while the
 * details text and the restore button follow the selection. New rows and selection changes both
 * end in updateDetails, which also lays the view out again, because the height of the details
 * decides how much is left for the list. Restoring is handed to onRestore; the view does not
 * remove the row itself.
 */
#include "sets/views/RecentlyDeletedSetsComponent.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

juce::String deletedSetsCountText (int count)
{
    return juce::String (count) + (count == 1 ? " deleted Set" : " deleted Sets");
}

RecentlyDeletedSetsComponent::RecentlyDeletedSetsComponent()
{
    const auto& theme = currentTheme();

    styleTitleLabel (titleLabel);
    addAndMakeVisible (titleLabel);

    styleSecondaryLabel (countLabel);
    countLabel.setJustificationType (juce::Justification::centredRight);
    countLabel.setText (deletedSetsCountText (0), juce::dontSendNotification);
    addAndMakeVisible (countLabel);

    styleHintLabel (detailsLabel);
    addAndMakeVisible (detailsLabel);

    list.setModel (&rowsModel);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, theme.dialogBackground);
    list.setColour (juce::ListBox::outlineColourId, theme.divider);
    list.setOutlineThickness (1);
    addAndMakeVisible (list);

    restoreButton.onClick = [this] { restoreSelected(); };
    addAndMakeVisible (restoreButton);
    // The window is looked up at the click because the component has no parent yet while it is
    // being constructed. Outside a DialogWindow the button does nothing.
    closeButton.onClick = [this] {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    addAndMakeVisible (closeButton);

    // With no rows yet, this sets the hint text and disables the restore button. The size is set
    // last, when all children are ready to be laid out.
    updateDetails();
    setSize (defaultWidth, defaultHeight);
}

RecentlyDeletedSetsComponent::~RecentlyDeletedSetsComponent()
{
    // Detaches the model while it and the rows still exist, so the list cannot call it during
    // teardown.
    list.setModel (nullptr);
}

void RecentlyDeletedSetsComponent::setRows (std::vector<SetsRegistry::Entry> newRows)
{
    // The rows are replaced before the list is told, because updateContent asks the model for the
    // new count. The selection is only an index: row 1 may now be another Set although the
    // selection did not change, so the details are refreshed here explicitly.
    rows = std::move (newRows);
    countLabel.setText (deletedSetsCountText ((int) rows.size()), juce::dontSendNotification);
    list.updateContent();
    list.repaint();
    updateDetails();
}

// The pointer leads into the rows vector and is valid only until the next setRows. No selection
// gives null, and so does an index beyond the end, such as 3 with three rows.
const SetsRegistry::Entry* RecentlyDeletedSetsComponent::selectedRow() const
{
    const int row = list.getSelectedRow();
    return row >= 0 && row < (int) rows.size() ? &rows[(size_t) row] : nullptr;
}

void RecentlyDeletedSetsComponent::updateDetails()
{
    const auto* row = selectedRow();
    if (row == nullptr)
    {
        detailsLabel.setText (noSelectionText, juce::dontSendNotification);
        restoreButton.setEnabled (false);
    }
    else
    {
        // The disk is asked once, so the button and the text cannot disagree.
        const bool present = row->file.existsAsFile();
        restoreButton.setEnabled (present);
        detailsLabel.setText ("File path: " + row->file.getFullPathName() + "\n"
                                  + (present ? "Stable ID: " + row->stableSetId : juce::String (fileMissingText)),
                              juce::dontSendNotification);
    }
    resized(); // the details take the height their text needs
}

void RecentlyDeletedSetsComponent::restoreSelected()
{
    const auto* row = selectedRow();
    // The file is checked again because it may have vanished since the button was enabled.
    if (row == nullptr || ! row->file.existsAsFile() || ! onRestore)
        return;
    // Copies: the handler may replace the rows (reloadRows) while it runs.
    const auto stableSetId = row->stableSetId;
    const auto file = row->file;
    onRestore (stableSetId, file);
}

void RecentlyDeletedSetsComponent::resized()
{
    // Footer and details are cut from the bottom before the list takes the rest. At 760 by 460 the
    // inset area is 732 by 432; the header and its gap leave 396, the footer and its gap 356, and
    // the gap above the details leaves the list 350 minus the details height.
    auto area = getLocalBounds().reduced (14);
    const int width = area.getWidth();

    auto top = area.removeFromTop (juce::jmin (28, area.getHeight()));
    countLabel.setBounds (top.removeFromRight (juce::jmin (200, top.getWidth())));
    titleLabel.setBounds (top);

    area.removeFromTop (juce::jmin (8, area.getHeight()));
    auto strip = area.removeFromBottom (juce::jmin (32, area.getHeight()));
    strip.removeFromTop (juce::jmin (4, strip.getHeight()));
    closeButton.setBounds (strip.removeFromRight (juce::jmin (90, width)));
    strip.removeFromRight (juce::jmin (8, strip.getWidth()));
    restoreButton.setBounds (strip.removeFromRight (juce::jmin (120, strip.getWidth())));

    area.removeFromBottom (juce::jmin (8, area.getHeight()));
    // The text wraps at the full width, so its height changes with both message and window width;
    // the cap keeps long text inside the remaining area.
    const int detailsHeight = juce::jmin (detailsLabel.getHeightForWidth (width), area.getHeight());
    detailsLabel.setBounds (area.removeFromBottom (detailsHeight));
    area.removeFromBottom (juce::jmin (6, area.getHeight()));
    list.setBounds (area);
}

//==============================================================================
int RecentlyDeletedSetsComponent::RowsModel::getNumRows()
{
    return (int) view.rows.size();
}

void RecentlyDeletedSetsComponent::RowsModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                                bool selected)
{
    // A list box may ask for a row past the end, so the index is checked before it is used.
    if (row < 0 || row >= (int) view.rows.size())
        return;
    const auto& entry = view.rows[(size_t) row];
    const auto& theme = currentTheme();
    if (selected)
        g.fillAll (theme.accent.withAlpha (0.18f));
    else if (row % 2 == 1)
        g.fillAll (theme.dialogBackground.darker (0.08f));

    const bool present = entry.file.existsAsFile();
    const auto just = juce::Justification::centredLeft;

    g.setFont (uiFontOfPoints (12.0f, present));
    g.setColour (present ? theme.textPrimary : theme.textMuted);
    g.drawText (entry.displayName, 8, 0, 200, height, just, true);

    g.setFont (uiFontOfHeight (16.0f));
    g.setColour (theme.textSecondary);
    // At most 19 characters of each stamp are drawn; a shorter one appears whole.
    g.drawText (entry.deletedAt.substring (0, 19), 212, 0, 170, height, just, true);
    g.drawText (entry.lastOpenedAt.substring (0, 19), 386, 0, 170, height, just, true);

    g.setColour (present ? theme.textSecondary : theme.accent);
    // The last column takes the space right of 560 less an 8-pixel margin, but at least 90: a row
    // 730 wide gives it 162, and below 658 it stays at 90.
    g.drawText (present ? "OK" : "File missing", 560, 0, juce::jmax (90, width - 568), height, just, true);
}

void RecentlyDeletedSetsComponent::RowsModel::selectedRowsChanged (int)
{
    // The argument is ignored because updateDetails asks the list for its current selection.
    view.updateDetails();
}

} // namespace tarvelo
