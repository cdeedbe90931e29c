#include "library/views/StorageCleanupComponent.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

juce::String formatStorageBytes (std::int64_t bytes)
{
    if (bytes <= 0)
        return "0 bytes";
    if (bytes < 1024)
        return juce::String (bytes) + " bytes";
    if (bytes < 1048576)
        return juce::String ((double) bytes / 1024.0, 1) + " KB";
    if (bytes < 1073741824)
        return juce::String ((double) bytes / 1048576.0, 1) + " MB";
    return juce::String ((double) bytes / 1073741824.0, 2) + " GB";
}

juce::String StorageCleanupComponent::statusText (int status)
{
    switch (status)
    {
        case StorageCleanupEntry::safeToRemove: return "Safe to remove";
        case StorageCleanupEntry::keptInUse: return "Kept (still used)";
        case StorageCleanupEntry::skipped: return "Skipped";
        default: return {};
    }
}

StorageCleanupComponent::StorageCleanupComponent()
{
    const auto& theme = currentTheme();
    styleTitleLabel (titleLabel);
    addAndMakeVisible (titleLabel);
    styleHintLabel (hintLabel);
    addAndMakeVisible (hintLabel);
    styleSecondaryLabel (summaryLabel);
    addAndMakeVisible (summaryLabel);
    styleHintLabel (detailsLabel);
    addAndMakeVisible (detailsLabel);

    list.setModel (&rowsModel);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, theme.colour (3));
    list.setColour (juce::ListBox::outlineColourId, theme.colour (2));
    list.setOutlineThickness (1);
    list.setMultipleSelectionEnabled (false);
    addAndMakeVisible (list);

    cleanUpButton.onClick = [this] { cleanUpSelected(); };
    cleanUpButton.setEnabled (false);
    addAndMakeVisible (cleanUpButton);
    refreshButton.onClick = [this] {
        if (onRefresh)
            onRefresh();
    };
    addAndMakeVisible (refreshButton);
    closeButton.onClick = [this] {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    addAndMakeVisible (closeButton);

    setSize (defaultWidth, defaultHeight);
    updateDetails();
}

StorageCleanupComponent::~StorageCleanupComponent()
{
    list.setModel (nullptr);
}

void StorageCleanupComponent::setEntries (std::vector<StorageCleanupEntry> newEntries)
{
    busy = false;
    refreshButton.setEnabled (true);
    entries = std::move (newEntries);
    ticks.assign (entries.size(), false);
    for (size_t i = 0; i < entries.size(); ++i)
        ticks[i] = entries[i].status == StorageCleanupEntry::safeToRemove;
    updateSummary();
    list.updateContent();
    list.repaint();
    updateDetails();
}

void StorageCleanupComponent::showBusy (const juce::String& text)
{
    busy = true;
    summaryLabel.setText (text, juce::dontSendNotification);
    cleanUpButton.setEnabled (false);
    refreshButton.setEnabled (false);
}

void StorageCleanupComponent::toggleRow (int row)
{
    if (busy || row < 0 || row >= (int) entries.size() || entries[(size_t) row].status != StorageCleanupEntry::safeToRemove)
        return;
    ticks[(size_t) row] = ! ticks[(size_t) row];
    updateSummary();
    list.repaint();
}

std::vector<juce::File> StorageCleanupComponent::selectedFolders() const
{
    std::vector<juce::File> folders;
    for (size_t i = 0; i < entries.size(); ++i)
        if (ticks[i] && entries[i].status == StorageCleanupEntry::safeToRemove)
            folders.push_back (entries[i].folder);
    return folders;
}

void StorageCleanupComponent::cleanUpSelected()
{
    auto folders = selectedFolders();
    if (! busy && ! folders.empty() && onCleanUp)
        onCleanUp (folders);
}

void StorageCleanupComponent::updateSummary()
{
    int safe = 0, kept = 0, skipped = 0;
    std::int64_t selectedBytes = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        if (e.status == StorageCleanupEntry::safeToRemove)
        {
            ++safe;
            if (ticks[i])
                selectedBytes += e.totalBytes;
        }
        else if (e.status == StorageCleanupEntry::keptInUse)
            ++kept;
        else
            ++skipped;
    }
    summaryLabel.setText (formatStorageBytes (selectedBytes) + " selected for cleanup  \xc2\xb7  " + juce::String (safe)
                              + " safe, " + juce::String (kept) + " kept, " + juce::String (skipped) + " skipped",
                          juce::dontSendNotification);
    // Empty folders free nothing: ticking only those leaves it disabled.
    cleanUpButton.setEnabled (selectedBytes > 0);
}

void StorageCleanupComponent::updateDetails()
{
    const int row = list.getSelectedRow();
    if (row < 0 || row >= (int) entries.size())
    {
        detailsLabel.setText (noSelectionText, juce::dontSendNotification);
    }
    else
    {
        const auto& e = entries[(size_t) row];
        auto text = "Folder: " + e.folder.getFullPathName() + "\nStatus: " + statusText (e.status);
        if (e.reason.isNotEmpty())
            text << juce::String::fromUTF8 ("  \xe2\x80\x94  ") << e.reason;
        detailsLabel.setText (text, juce::dontSendNotification);
    }
    resized(); // the details take the height their text needs
}

void StorageCleanupComponent::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().colour (1));
}

void StorageCleanupComponent::resized()
{
    auto area = getLocalBounds().reduced (14);
    const int width = area.getWidth();
    const auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    titleLabel.setBounds (take (24));
    take (6);
    hintLabel.setBounds (take (44));
    take (8);

    auto footer = area.removeFromBottom (juce::jmin (32, area.getHeight()));
    footer.removeFromTop (juce::jmin (4, footer.getHeight()));
    footer = footer.withHeight (juce::jmin (28, footer.getHeight()));
    closeButton.setBounds (footer.removeFromRight (juce::jmin (90, footer.getWidth())));
    footer.removeFromRight (juce::jmin (8, footer.getWidth()));
    refreshButton.setBounds (footer.removeFromRight (juce::jmin (90, footer.getWidth())));
    footer.removeFromRight (juce::jmin (8, footer.getWidth()));
    cleanUpButton.setBounds (footer.removeFromRight (juce::jmin (160, footer.getWidth())));
    area.removeFromBottom (juce::jmin (8, area.getHeight()));
    summaryLabel.setBounds (area.removeFromBottom (juce::jmin (20, area.getHeight())));
    area.removeFromBottom (juce::jmin (4, area.getHeight()));
    const int detailsHeight = juce::jmin (detailsLabel.getHeightForWidth (width), area.getHeight());
    detailsLabel.setBounds (area.removeFromBottom (detailsHeight));
    area.removeFromBottom (juce::jmin (6, area.getHeight()));
    list.setBounds (area);
}

//==============================================================================
int StorageCleanupComponent::RowsModel::getNumRows()
{
    return (int) view.entries.size();
}

void StorageCleanupComponent::RowsModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                           bool selected)
{
    if (row < 0 || row >= (int) view.entries.size())
        return;
    const auto& theme = currentTheme();
    const auto& e = view.entries[(size_t) row];
    if (selected)
        g.fillAll (theme.colour (14).withAlpha (0.18f));
    else if (row % 2 == 1)
        g.fillAll (theme.colour (3).darker (0.08f));

    const int boxY = (height - 14) / 2;
    g.setColour (theme.colour (2));
    g.drawRect (12, boxY, 12, 12, 1);
    if (view.isTicked (row))
    {
        g.setColour (theme.colour (14));
        g.fillRect (14, boxY + 2, 8, 8);
    }

    const bool safe = e.status == StorageCleanupEntry::safeToRemove;
    const auto just = juce::Justification::centredLeft;
    const int w = juce::jmax (220, width - 362);
    g.setFont (uiFontOfHeight (16.0f));
    g.setColour (theme.colour (safe ? 11 : 12));
    g.drawText (e.folder.getFileName(), 30, 0, w, height, just, true);
    g.drawText (formatStorageBytes (e.totalBytes), w + 34, 0, 88, height, just, true);
    g.drawText (juce::String (e.fileCount) + " files", w + 126, 0, 70, height, just, true);
    g.setColour (theme.colour (safe ? 14 : 13));
    g.drawText (statusText (e.status), w + 200, 0, 150, height, just, true);
}

void StorageCleanupComponent::RowsModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    view.toggleRow (row);
}

void StorageCleanupComponent::RowsModel::selectedRowsChanged (int)
{
    view.updateDetails();
}

} // namespace tarvelo
