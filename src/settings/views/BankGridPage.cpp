#include "settings/views/BankGridPage.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

const BankGridPage::Preset BankGridPage::presets[4] = {
    { "6 x 4 (24)", 4, 6 },
    { "4 x 4 (16)", 4, 4 },
    { "8 x 4 (32)", 4, 8 },
    { "8 x 9 (72)", 9, 8 },
};

int BankGridPage::presetIndexFor (int rows, int cols) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (presets[i].rows == rows && presets[i].cols == cols)
            return i;
    return 4;
}

int BankGridPage::countAssignedWithin (const std::vector<BankGridPreviewCell>& cells, int rows, int cols) noexcept
{
    const int total = rows * cols;
    int count = 0;
    for (const auto& cell : cells)
        if (cell.slot >= 0 && cell.slot < total)
            ++count;
    return count;
}

//==============================================================================
BankGridPage::NumberStepper::NumberStepper()
{
    valueLabel.setFont (uiFontOfHeight (16.0f));
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setColour (juce::Label::textColourId, currentTheme().textPrimary);
    valueLabel.setText ("1", juce::dontSendNotification);
    minusButton.setTooltip ("Fewer");
    plusButton.setTooltip ("More");
    minusButton.onClick = [this] { setValue (value - 1, true); };
    plusButton.onClick = [this] { setValue (value + 1, true); };
    addAndMakeVisible (valueLabel);
    addAndMakeVisible (minusButton);
    addAndMakeVisible (plusButton);
}

BankGridPage::NumberStepper::~NumberStepper() = default;

void BankGridPage::NumberStepper::setRange (int newMinimum, int newMaximum, int initial)
{
    minimum = newMinimum;
    maximum = std::max (newMinimum, newMaximum);
    setValue (juce::jlimit (minimum, maximum, initial), false);
}

void BankGridPage::NumberStepper::setValue (int v, bool notify)
{
    const int clamped = juce::jlimit (minimum, maximum, v);
    if (clamped == value)
    {
        valueLabel.setText (juce::String (value), juce::dontSendNotification);
        return;
    }
    value = clamped;
    valueLabel.setText (juce::String (value), juce::dontSendNotification);
    if (notify && onChange)
        onChange();
}

void BankGridPage::NumberStepper::enablementChanged()
{
    const bool enabled = isEnabled();
    minusButton.setEnabled (enabled);
    plusButton.setEnabled (enabled);
    valueLabel.setEnabled (enabled);
    valueLabel.setAlpha (enabled ? 1.0f : 0.5f);
    repaint();
}

void BankGridPage::NumberStepper::resized()
{
    auto area = getLocalBounds();
    valueLabel.setBounds (area.removeFromLeft (std::min (64, area.getWidth())));
    area.removeFromLeft (std::min (8, area.getWidth()));
    minusButton.setBounds (area.removeFromLeft (std::min (31, area.getWidth())));
    plusButton.setBounds (area.removeFromLeft (std::min (31, area.getWidth())));
}

void BankGridPage::NumberStepper::StepButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& theme = currentTheme();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (isEnabled() ? theme.inputBackground : theme.inputBackground.darker (0.25f));
    g.fillRect (bounds);
    g.setColour (highlighted && isEnabled() ? theme.textMuted : theme.controlBorder);
    g.drawRect (bounds, 1.0f);
    g.setColour (theme.textPrimary.withAlpha (isEnabled() ? 1.0f : 0.45f));
    g.setFont (uiFontOfHeight (16.0f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

void BankGridPage::GridPresetButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& theme = currentTheme();
    const bool on = getToggleState();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (on ? theme.cardSelected : theme.cardBackground);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (on ? theme.accent : (highlighted ? theme.textMuted : theme.controlBorder));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    const float circle = 11.0f;
    const juce::Rectangle<float> radio (10.0f, (bounds.getHeight() - circle) * 0.5f, circle, circle);
    g.setColour (on ? theme.accent : theme.textSecondary);
    g.drawEllipse (radio.reduced (0.5f), 1.0f);
    if (on)
        g.fillEllipse (radio.withSizeKeepingCentre (4.6f, 4.6f));
    g.setColour (theme.textPrimary);
    g.setFont (uiFontOfHeight (16.0f));
    g.drawText (getButtonText(), getLocalBounds().withTrimmedLeft ((int) (radio.getRight() + 6.0f)).withTrimmedRight (6),
                juce::Justification::centredLeft, true);
}

void BankGridPage::LayoutPreviewComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.cardBackground);
    g.setColour (theme.controlBorder);
    g.drawRect (getLocalBounds(), 1);

    const int c = std::max (1, cols), r = std::max (1, rows);
    const int cellW = std::max (2, (getWidth() - 14 - 2 * c + 2) / c);
    const int cellH = std::max (2, (getHeight() - 14 - 2 * r + 2) / r);
    for (int row = 0; row < r; ++row)
        for (int col = 0; col < c; ++col)
        {
            const int slot = row * c + col;
            auto colour = theme.padSurface;
            for (const auto& cell : cells)
                if (cell.slot == slot)
                {
                    colour = juce::Colour (cell.colour);
                    break;
                }
            g.setColour (colour);
            g.fillRect (7 + col * (cellW + 2), 7 + row * (cellH + 2), cellW, cellH);
        }
}

//==============================================================================
BankGridPage::BankGridPage (int rows, int cols, std::vector<BankGridPreviewCell> cells,
                            std::function<void (int, int)> changeCallback)
    : previewCells (std::move (cells)), onChange (std::move (changeCallback))
{
    titleLabel.setText ("Grid", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    presetsHeading.setText ("Presets", juce::dontSendNotification);
    sizeHeading.setText ("Grid Size", juce::dontSendNotification);
    rowsLabel.setText ("Rows", juce::dontSendNotification);
    colsLabel.setText ("Columns", juce::dontSendNotification);
    previewHeading.setText ("Preview", juce::dontSendNotification);
    for (auto* l : { &presetsHeading, &sizeHeading, &rowsLabel, &colsLabel, &previewHeading })
        styleHeadingLabel (*l);
    presetsHint.setText ("Most operators pick a standard size. Custom unlocks the rows / columns controls below.",
                         juce::dontSendNotification);
    liveHint.setText ("Live-preview behind the dialog - the cartwall reflows as you change values. Larger grids switch "
                      "to a tighter pad font automatically.",
                      juce::dontSendNotification);
    for (auto* l : { &presetsHint, &liveHint, &assignedLabel })
        styleHintLabel (*l);
    totalLabel.setFont (uiFontOfHeight (16.0f));
    totalLabel.setJustificationType (juce::Justification::centred);
    totalLabel.setColour (juce::Label::backgroundColourId, currentTheme().cardBackground);
    totalLabel.setColour (juce::Label::outlineColourId, currentTheme().controlBorder);
    totalLabel.setColour (juce::Label::textColourId, currentTheme().textPrimary);

    for (int i = 0; i < presetCount; ++i)
    {
        auto button = std::make_unique<GridPresetButton> (i < 4 ? juce::String (presets[i].text) : juce::String ("Custom..."));
        button->setClickingTogglesState (true);
        button->setComponentID ("grid-preset-" + juce::String (i));
        button->onClick = [this, i] { choosePreset (i); };
        addAndMakeVisible (*button);
        presetButtons.push_back (std::move (button));
    }

    rowsStepper.setRange (1, 16, rows);
    colsStepper.setRange (1, 16, cols);
    rowsStepper.onChange = [this] { stepperChanged(); };
    colsStepper.onChange = [this] { stepperChanged(); };

    selectedPreset = presetIndexFor (rows, cols);
    for (int i = 0; i < presetCount; ++i)
        presetButtons[(size_t) i]->setToggleState (i == selectedPreset, juce::dontSendNotification);
    rowsStepper.setEnabled (selectedPreset == 4);
    colsStepper.setEnabled (selectedPreset == 4);

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &presetsHeading, &presetsHint, &sizeHeading,
                                                                &rowsLabel, &rowsStepper, &colsLabel, &colsStepper,
                                                                &totalLabel, &liveHint, &previewHeading, &layoutPreview,
                                                                &assignedLabel })
        addAndMakeVisible (comp);
    refreshTotals();
}

BankGridPage::~BankGridPage() = default;

void BankGridPage::choosePreset (int index)
{
    if (! juce::isPositiveAndBelow (index, presetCount))
        return;
    selectedPreset = index;
    for (int i = 0; i < presetCount; ++i)
        presetButtons[(size_t) i]->setToggleState (i == index, juce::dontSendNotification);
    rowsStepper.setEnabled (index == 4);
    colsStepper.setEnabled (index == 4);
    if (index == 4)
        return; // the current size stays and becomes editable

    const bool previous = suppress;
    suppress = true;
    rowsStepper.setValue (presets[index].rows, false);
    colsStepper.setValue (presets[index].cols, false);
    suppress = previous;
    refreshTotals();
    notifyChange();
}

void BankGridPage::stepperChanged()
{
    if (suppress)
        return;
    refreshTotals();
    notifyChange();
}

void BankGridPage::notifyChange()
{
    if (onChange)
        onChange (getRows(), getCols());
}

void BankGridPage::refreshTotals()
{
    const int rows = getRows(), cols = getCols();
    totalLabel.setText ("Total: " + juce::String (rows * cols) + " pads", juce::dontSendNotification);
    layoutPreview.rows = std::max (1, rows);
    layoutPreview.cols = std::max (1, cols);
    layoutPreview.cells = previewCells;
    layoutPreview.repaint();
    assignedLabel.setText ("Filled cells show assigned cues at scale - "
                               + juce::String (countAssignedWithin (previewCells, rows, cols)) + " of "
                               + juce::String (rows * cols) + " assigned.",
                           juce::dontSendNotification);
}

void BankGridPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const auto take = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    titleLabel.setBounds (take (24));
    take (8);
    presetsHeading.setBounds (take (18));
    presetsHint.setBounds (take (20));
    take (6);

    auto row = take (30);
    const auto font = uiFontOfPoints (12.0f, true);
    for (auto& button : presetButtons)
    {
        const int w = std::min (row.getWidth(), font.getStringWidth (button->getButtonText()) + 42);
        button->setBounds (row.removeFromLeft (w));
        row.removeFromLeft (std::min (6, row.getWidth()));
    }
    take (14);
    sizeHeading.setBounds (take (18));
    take (6);
    auto steppers = take (30);
    const auto placeCaption = [&steppers] (juce::Label& label, int width)
    {
        label.setBounds (steppers.removeFromLeft (std::min (width, steppers.getWidth())));
    };
    placeCaption (rowsLabel, 44);
    rowsStepper.setBounds (steppers.removeFromLeft (std::min (134, steppers.getWidth())));
    steppers.removeFromLeft (std::min (18, steppers.getWidth()));
    placeCaption (colsLabel, 64);
    colsStepper.setBounds (steppers.removeFromLeft (std::min (134, steppers.getWidth())));
    steppers.removeFromLeft (std::min (18, steppers.getWidth()));
    totalLabel.setBounds (steppers.removeFromLeft (std::min (140, steppers.getWidth())));
    take (10);
    liveHint.setBounds (take (34));
    take (6);
    previewHeading.setBounds (take (18));
    assignedLabel.setBounds (area.removeFromBottom (std::min (20, area.getHeight())));
    area.removeFromBottom (std::min (4, area.getHeight()));
    layoutPreview.setBounds (area.withWidth (std::min (area.getWidth(), area.getHeight() * 3 / 2)));
}

} // namespace tarvelo
