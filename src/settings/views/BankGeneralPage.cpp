#include "settings/views/BankGeneralPage.h"

#include "ui/cartwall/AutoPadColours.h"
#include "ui/cartwall/ColourPicker.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

juce::Colour bankAutoColourPreviewCell (AutoColourMode mode, juce::Colour seed, int cell)
{
    switch (mode)
    {
        case AutoColourMode::paletteCycle: return autoPadColourForSlot (cell, 4, 6);
        case AutoColourMode::rainbow: return rainbowPadColour (cell % 12);
        case AutoColourMode::shadesOfBankColour: return autoColourShade (seed, cell);
        case AutoColourMode::off: break;
    }
    return seed;
}

//==============================================================================
void BankGeneralPage::AutoColourChoiceButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& theme = currentTheme();
    const bool on = getToggleState();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (on ? theme.cardSelected : theme.cardBackground);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (on ? theme.accent.withAlpha (0.5f) : (highlighted ? theme.textMuted : theme.controlBorder));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    const juce::Rectangle<float> radio (10.0f, (bounds.getHeight() - 12.0f) * 0.5f, 12.0f, 12.0f);
    g.setColour (on ? theme.accent : theme.textSecondary);
    g.drawEllipse (radio.reduced (0.5f), 1.0f);
    if (on)
        g.fillEllipse (radio.withSizeKeepingCentre (5.0f, 5.0f));
    g.setColour (theme.textPrimary);
    g.setFont (uiFontOfHeight (16.0f));
    g.drawText (getButtonText(), getLocalBounds().withTrimmedLeft ((int) radio.getRight() + 6).withTrimmedRight (10),
                juce::Justification::centredLeft, true);
}

void BankGeneralPage::ShadeSwatchButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& theme = currentTheme();
    const auto bounds = getLocalBounds();
    g.setColour (colour);
    g.fillRect (bounds);
    g.setColour (highlighted ? theme.textMuted : theme.controlBorder);
    g.drawRect (bounds, 1);
    const int badge = std::min (9, std::min (bounds.getWidth(), bounds.getHeight()));
    const juce::Rectangle<int> corner (bounds.getRight() - badge, bounds.getBottom() - badge, badge, badge);
    g.setColour (theme.dialogBackground.withAlpha (0.82f));
    g.fillRect (corner);
    g.setColour (theme.textSecondary);
    const auto c = corner.toFloat().getCentre();
    g.drawLine (c.x - 2.5f, c.y, c.x + 2.5f, c.y, 1.0f);
    g.drawLine (c.x, c.y - 2.5f, c.x, c.y + 2.5f, 1.0f);
}

int BankGeneralPage::AutoColourPreview::swatchSide (int width, int height) noexcept
{
    const int w = std::max (0, width - 16), h = std::max (0, height - 16);
    return std::max (6, std::min ((h - 6) / 4, (w - 10) / 6));
}

void BankGeneralPage::AutoColourPreview::paint (juce::Graphics& g)
{
    if (getLocalBounds().isEmpty())
        return;
    const auto& theme = currentTheme();
    g.fillAll (theme.cardBackground);
    g.setColour (theme.controlBorder);
    g.drawRect (getLocalBounds(), 1);

    const int side = swatchSide (getWidth(), getHeight());
    const int gridW = 6 * side + 5 * 2, gridH = 4 * side + 3 * 2;
    const int x0 = (getWidth() - gridW) / 2, y0 = (getHeight() - gridH) / 2;
    const juce::Colour seed (page.getColour());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
        {
            g.setColour (bankAutoColourPreviewCell (page.getMode(), seed, 6 * r + c));
            g.fillRect (x0 + c * (side + 2), y0 + r * (side + 2), side, side);
        }
}

//==============================================================================
BankGeneralPage::BankGeneralPage (AutoColourMode modeToUse, juce::uint32 colourToUse, BankScaffoldActions actionsToUse)
    : mode (modeToUse), colour (colourToUse), actions (std::move (actionsToUse))
{
    titleLabel.setText ("General", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    modeHeading.setText ("Auto-colour new cues", juce::dontSendNotification);
    styleHeadingLabel (modeHeading);
    modeDescription.setText (juce::String (juce::CharPointer_UTF8 (
                                 "Pads pick their own colour automatically when filled \xe2\x80\x94 the wall reads as a "
                                 "colour map rather than a grid of identical tiles. Palette cycle maps a 48-colour mix "
                                 "by grid position. Rainbow uses the bright 12-colour row. Shades of bank colour "
                                 "generates a tonal ramp from the selected colour. Off uses the bank's default.")),
                             juce::dontSendNotification);
    styleHintLabel (modeDescription);
    modeDescription.setJustificationType (juce::Justification::topLeft);
    scaffoldHeading.setText ("Scaffold / Seed", juce::dontSendNotification);
    styleHeadingLabel (scaffoldHeading);

    const char* names[] { "Off", "Palette cycle", "Rainbow", "Shades of bank colour" };
    for (int i = 0; i < 4; ++i)
    {
        auto card = std::make_unique<AutoColourChoiceButton> (names[i]);
        card->setClickingTogglesState (true);
        card->setRadioGroupId (789505);
        card->setToggleState ((int) mode == i, juce::dontSendNotification);
        card->onClick = [this, i] { cardClicked (i); };
        addAndMakeVisible (*card);
        cards[(size_t) i] = std::move (card);
    }

    seedSwatch.setComponentID ("bank-shade-seed-swatch");
    seedSwatch.setTooltip ("Choose the bank colour used for generated shades.");
    seedSwatch.colour = juce::Colour (colour);
    seedSwatch.onClick = [this] { showShadeColourPicker(); };

    recolourButton.setEnabled (actions.recolour != nullptr);
    fillButton.setEnabled (actions.fillEmpty != nullptr);
    clearButton.setEnabled (actions.clearAll != nullptr);
    recolourButton.onClick = [this] { if (actions.recolour) actions.recolour (mode, colour); };
    fillButton.onClick = [this] { if (actions.fillEmpty) actions.fillEmpty (mode, colour); };
    clearButton.onClick = [this] { if (actions.clearAll) actions.clearAll(); };

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &modeHeading, &modeDescription, &seedSwatch,
                                                                &scaffoldHeading, &recolourButton, &fillButton,
                                                                &clearButton, &preview })
        addAndMakeVisible (comp);
}

BankGeneralPage::~BankGeneralPage() = default;

void BankGeneralPage::cardClicked (int index)
{
    if (cards[(size_t) index]->getToggleState())
        mode = (AutoColourMode) index;
    preview.repaint();
    repaint();
}

void BankGeneralPage::setSeedColour (juce::Colour newColour)
{
    colour = newColour.getARGB();
    seedSwatch.colour = newColour;
    seedSwatch.repaint();
    preview.repaint();
    repaint();
}

void BankGeneralPage::showShadeColourPicker()
{
    ColourPickerPopover::show (seedSwatch, juce::Colour (colour),
                               [safe = juce::WeakReference<BankGeneralPage> (this)] (juce::Colour chosen)
                               {
                                   if (auto* page = safe.get())
                                       page->setSeedColour (chosen);
                               });
}

void BankGeneralPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const auto take = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    titleLabel.setBounds (take (24));
    take (8);
    modeHeading.setBounds (take (18));
    take (4);
    modeDescription.setBounds (take (72));

    // Cards flow left to right and wrap; the Shades card's slot also holds
    // the seed swatch.
    const auto font = uiFontOfPoints (12.0f, true);
    int x = area.getX(), y = area.getY();
    const int right = area.getRight();
    for (int i = 0; i < 4; ++i)
    {
        auto& card = *cards[(size_t) i];
        const int textWidth = font.getStringWidth (card.getButtonText());
        const int cardWidth = textWidth + 44;
        const int slotWidth = i == 3 ? cardWidth + 36 : cardWidth;
        if (x > area.getX() && x + slotWidth > right)
        {
            x = area.getX();
            y += 36;
        }
        card.setBounds (x, y, cardWidth, 30);
        if (i == 3)
            seedSwatch.setBounds (x + cardWidth + 6, y, 30, 30);
        x += slotWidth + 6;
    }
    area.removeFromTop (std::min (y + 30 - area.getY(), area.getHeight()));
    take (10);
    scaffoldHeading.setBounds (take (18));
    take (6);
    auto buttons = take (30);
    recolourButton.setBounds (buttons.removeFromLeft (std::min (150, buttons.getWidth())));
    buttons.removeFromLeft (std::min (8, buttons.getWidth()));
    fillButton.setBounds (buttons.removeFromLeft (std::min (140, buttons.getWidth())));
    buttons.removeFromLeft (std::min (8, buttons.getWidth()));
    clearButton.setBounds (buttons.removeFromLeft (std::min (150, buttons.getWidth())));
    take (8);
    preview.setBounds (area);
}

} // namespace tarvelo
