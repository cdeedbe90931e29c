#include "packages/views/BankCollectionExportComponent.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

juce::String bankCollectionSelectionSummary (int ticked, int rowCount, int cuePads)
{
    if (ticked <= 0)
        return "Select at least one Bank to export.";
    return juce::String (ticked) + " of " + juce::String (rowCount) + " Bank" + (rowCount == 1 ? "" : "s")
           + juce::String (juce::CharPointer_UTF8 (" selected  \xc2\xb7  ")) + juce::String (cuePads) + " cue pad"
           + (cuePads == 1 ? "" : "s");
}

BankCollectionExportComponent::BankCollectionExportComponent()
{
    const auto& theme = currentTheme();
    title.setText ("Export Bank Collection Package", juce::dontSendNotification);
    styleTitleLabel (title);
    addAndMakeVisible (title);
    description.setText ("Pick the Banks to include. The package can be imported into any other Set as a batch of new "
                         "Banks (with copy suffixes if needed). Watched folders and unused MediaLibrary files are never "
                         "copied.",
                         juce::dontSendNotification);
    styleHintLabel (description);
    addAndMakeVisible (description);
    nameLabel.setText ("Collection name", juce::dontSendNotification);
    styleHeadingLabel (nameLabel);
    addAndMakeVisible (nameLabel);
    styleTextEditor (nameField);
    nameField.setTextToShowWhenEmpty ("e.g. Worship Pack, SFX Pack", theme.colour (ThemeColourIndex::textMuted));
    addAndMakeVisible (nameField);

    selectAllButton.onClick = [this] { selectAll(); };
    clearButton.onClick = [this] { clearSelection(); };
    addAndMakeVisible (selectAllButton);
    addAndMakeVisible (clearButton);

    list.setModel (&listModel);
    list.setRowHeight (rowHeight);
    list.setOutlineThickness (1);
    list.setColour (juce::ListBox::backgroundColourId, theme.colour (ThemeColourIndex::dialogBackground));
    list.setColour (juce::ListBox::outlineColourId, theme.colour (ThemeColourIndex::divider));
    addAndMakeVisible (list);

    includeMedia.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (includeMedia);
    styleSecondaryLabel (summary);
    addAndMakeVisible (summary);

    exportButton.onClick = [this] { exportTicked(); };
    cancelButton.onClick = [this] { closeWindow(); };
    addAndMakeVisible (exportButton);
    addAndMakeVisible (cancelButton);

    setSize (dialogWidth, dialogHeight);
    updateSelectionSummary();
}

void BankCollectionExportComponent::setBanks (std::vector<BankRow> newRows, const juce::String& setDisplayName)
{
    rows = std::move (newRows);
    ticks.assign (rows.size(), true);
    if (nameField.getText().isEmpty() && setDisplayName.isNotEmpty())
        nameField.setText (setDisplayName + " collection", juce::dontSendNotification);
    refreshList();
}

bool BankCollectionExportComponent::isTicked (int row) const
{
    return row >= 0 && row < (int) ticks.size() && ticks[(size_t) row];
}

void BankCollectionExportComponent::updateSelectionSummary()
{
    int ticked = 0, pads = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (! ticks[i])
            continue;
        ++ticked;
        pads += rows[i].cuePadCount;
    }
    const auto& theme = currentTheme();
    summary.setText (bankCollectionSelectionSummary (ticked, (int) rows.size(), pads), juce::dontSendNotification);
    summary.setColour (juce::Label::textColourId,
                       theme.colour (ticked == 0 ? ThemeColourIndex::accent : ThemeColourIndex::textPrimary));
    exportButton.setEnabled (ticked > 0);
}

void BankCollectionExportComponent::refreshList()
{
    list.updateContent();
    list.repaint();
    updateSelectionSummary();
}

void BankCollectionExportComponent::selectAll()
{
    ticks.assign (rows.size(), true);
    refreshList();
}

void BankCollectionExportComponent::clearSelection()
{
    ticks.assign (rows.size(), false);
    refreshList();
}

void BankCollectionExportComponent::toggleRow (int row)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    ticks[(size_t) row] = ! ticks[(size_t) row];
    refreshList();
}

void BankCollectionExportComponent::exportTicked()
{
    std::vector<int> indices;
    for (size_t i = 0; i < rows.size(); ++i)
        if (ticks[i])
            indices.push_back (rows[i].bankIndex);
    if (indices.empty() || ! onExport)
        return;
    onExport (std::move (indices), includeMedia.getToggleState(), nameField.getText());
}

void BankCollectionExportComponent::closeWindow()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void BankCollectionExportComponent::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().colour (ThemeColourIndex::dialogBackground));
}

void BankCollectionExportComponent::resized()
{
    auto area = getLocalBounds().reduced (14);
    title.setBounds (area.removeFromTop (24));
    area.removeFromTop (6);
    description.setBounds (area.removeFromTop (description.getHeightForWidth (area.getWidth())));
    area.removeFromTop (12);
    nameLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    nameField.setBounds (area.removeFromTop (28));
    area.removeFromTop (12);
    auto buttons = area.removeFromTop (26);
    selectAllButton.setBounds (buttons.removeFromLeft (88));
    buttons.removeFromLeft (6);
    clearButton.setBounds (buttons.removeFromLeft (60));
    area.removeFromTop (6);

    auto footer = area.removeFromBottom (32).withTrimmedTop (4).withHeight (28);
    cancelButton.setBounds (footer.removeFromRight (90));
    footer.removeFromRight (8);
    exportButton.setBounds (footer.removeFromRight (110));
    area.removeFromBottom (8);
    summary.setBounds (area.removeFromBottom (20));
    area.removeFromBottom (4);
    includeMedia.setBounds (area.removeFromBottom (24));
    area.removeFromBottom (6);
    list.setBounds (area);
}

BankCollectionExportComponent::RowLayout BankCollectionExportComponent::layoutRow (int width, int height)
{
    RowLayout layout;
    const auto boxTop = (float) (height - 14) * 0.5f;
    layout.box = { 12.0f, boxTop, 12.0f, 12.0f };
    layout.tick = { 14.0f, boxTop + 2.0f, 8.0f, 8.0f };
    const int nameWidth = juce::jmax (160, width - 150);
    layout.name = { 30, 0, nameWidth, height };
    layout.count = { nameWidth + 34, 0, 100, height };
    return layout;
}

int BankCollectionExportComponent::ListModel::getNumRows()
{
    return (int) owner.rows.size();
}

void BankCollectionExportComponent::ListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    owner.toggleRow (row);
}

void BankCollectionExportComponent::ListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                                 bool)
{
    if (row < 0 || row >= (int) owner.rows.size())
        return;
    const auto& theme = currentTheme();
    const bool ticked = owner.isTicked (row);
    if (ticked)
        g.fillAll (theme.colour (ThemeColourIndex::accent).withAlpha (0.18f));
    else if (row % 2 == 1)
    {
        const auto base = theme.colour (ThemeColourIndex::dialogBackground);
        g.fillAll (juce::Colour ((juce::uint8) (base.getRed() / 1.08f), (juce::uint8) (base.getGreen() / 1.08f),
                                 (juce::uint8) (base.getBlue() / 1.08f), base.getAlpha()));
    }

    const auto layout = layoutRow (width, height);
    g.setColour (theme.colour (ThemeColourIndex::divider));
    g.drawRect (layout.box, 1.0f);
    if (ticked)
    {
        g.setColour (theme.colour (ThemeColourIndex::accent));
        g.fillRect (layout.tick);
    }

    const auto& bankRow = owner.rows[(size_t) row];
    g.setFont (juce::Font ("Segoe UI", 16.0f, juce::Font::plain));
    g.setColour (theme.colour (ThemeColourIndex::textPrimary));
    g.drawText (bankRow.name, layout.name, juce::Justification::centredLeft, true);
    g.setColour (theme.colour (ThemeColourIndex::textSecondary));
    g.drawText (juce::String (bankRow.cuePadCount) + " cue pad" + (bankRow.cuePadCount == 1 ? "" : "s"), layout.count,
                juce::Justification::centredLeft, true);
}

} // namespace tarvelo
