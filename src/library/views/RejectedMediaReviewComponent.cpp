#include "library/views/RejectedMediaReviewComponent.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

RejectedMediaReviewComponent::RejectedMediaReviewComponent (std::vector<RejectedMediaEntry> entriesToShow)
    : entries (std::move (entriesToShow))
{
    const auto& theme = currentTheme();
    const auto n = (int) entries.size();
    title.setText (juce::String (n) + (n == 1 ? " file couldn't be imported" : " files couldn't be imported"),
                   juce::dontSendNotification);
    styleTitleLabel (title);
    addAndMakeVisible (title);

    hint.setText (juce::CharPointer_UTF8 ("Tarvelo couldn't read or analyse these files, so they weren't added. A copy of each was set aside "
                  "in the bad media folder. Fix a file (a supported, non-corrupt audio format), select it, then "
                  "Re-import \xe2\x80\x94 a still-bad file simply reappears here."),
                  juce::dontSendNotification);
    styleHintLabel (hint);
    addAndMakeVisible (hint);

    selectAllButton.onClick = [this] { selectAll(); };
    addAndMakeVisible (selectAllButton);

    list.setModel (&rowModel);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, theme.colour (ThemeColourIndex::dialogBackground));
    list.setColour (juce::ListBox::outlineColourId, theme.colour (ThemeColourIndex::divider));
    list.setOutlineThickness (1);
    list.setMultipleSelectionEnabled (true);
    addAndMakeVisible (list);

    // Nothing is selected yet; selectedRowsChanged follows the selection.
    reimportButton.setEnabled (false);
    reimportButton.onClick = [this] { reimportSelected(); };
    openFolderButton.onClick = [this]
    {
        if (onOpenFolder)
            onOpenFolder();
    };
    closeButton.onClick = [this] { closeWindow(); };
    addAndMakeVisible (reimportButton);
    addAndMakeVisible (openFolderButton);
    addAndMakeVisible (closeButton);

    setSize (initialWidth, initialHeight);
}

void RejectedMediaReviewComponent::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().colour (ThemeColourIndex::barBackground));
}

void RejectedMediaReviewComponent::resized()
{
    auto area = getLocalBounds().reduced (14);
    auto header = area.removeFromTop (28);
    selectAllButton.setBounds (header.removeFromRight (90));
    header.removeFromRight (12);
    title.setBounds (header);

    hint.setBounds (area.removeFromTop (hint.getHeightForWidth (area.getWidth())));

    auto footer = area.removeFromBottom (32);
    closeButton.setBounds (footer.removeFromRight (90));
    footer.removeFromRight (6);
    openFolderButton.setBounds (footer.removeFromRight (120));
    footer.removeFromRight (6);
    reimportButton.setBounds (footer.removeFromRight (150));

    area.removeFromTop (6);
    area.removeFromBottom (8);
    list.setBounds (area);
}

void RejectedMediaReviewComponent::selectAll()
{
    if (entries.empty())
        return;
    list.selectRangeOfRows (0, (int) entries.size() - 1, true);
}

void RejectedMediaReviewComponent::reimportSelected()
{
    std::vector<RejectedMediaEntry> selected;
    const auto rows = list.getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (const int row = rows[i]; row >= 0 && row < (int) entries.size())
            selected.push_back (entries[(size_t) row]);
    if (selected.empty())
        return;
    if (onReimport)
        onReimport (selected);
    closeWindow();
}

void RejectedMediaReviewComponent::closeWindow()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void RejectedMediaReviewComponent::RowModel::selectedRowsChanged (int)
{
    owner.reimportButton.setEnabled (owner.list.getNumSelectedRows() > 0);
}

int RejectedMediaReviewComponent::RowModel::getNumRows()
{
    return (int) owner.entries.size();
}

void RejectedMediaReviewComponent::RowModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                               bool selected)
{
    if (row < 0 || row >= (int) owner.entries.size())
        return;
    const auto& theme = currentTheme();
    if (selected)
        g.fillAll (theme.colour (ThemeColourIndex::accent).withAlpha (0.18f));
    else if (row % 2 == 1)
        g.fillAll (theme.colour (ThemeColourIndex::dialogBackground).darker (0.08f));
    g.setColour (theme.colour (ThemeColourIndex::textPrimary));
    g.setFont (uiFontOfHeight (16.0f));
    g.drawText (owner.entries[(size_t) row].fileName, 10, 0, width - 20, height, juce::Justification::centredLeft, true);
}

} // namespace tarvelo
