/*
 * Fills the page with a preview card for each built-in theme and reports clicks on them. The
 * constructor marks the card whose id equals the current theme's; an id that matches none leaves
 * them all unmarked. A click reaches themeClicked, which moves the mark and then calls
 * onThemeSelected, so the page itself applies no theme. The cards are made once, and resized only
 * places them.
 */
#include "settings/views/AppearancePage.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{

AppearancePage::AppearancePage (const juce::String& currentThemeId,
                                std::function<void (const juce::String&)> themeSelected)
    : onThemeSelected (std::move (themeSelected))
{
    titleLabel.setText ("Theme", juce::dontSendNotification);
    styleHeadingLabel (titleLabel);
    addAndMakeVisible (titleLabel);
    hintLabel.setText (juce::String::fromUTF8 ("Pick a theme \xe2\x80\x94 the whole app (including this window) switches instantly."),
                       juce::dontSendNotification);
    styleHintLabel (hintLabel);
    addAndMakeVisible (hintLabel);

    for (const auto* theme : builtInThemes())
    {
        auto card = std::make_unique<ThemePreviewCard> (*theme);
        card->selected = theme->id == currentThemeId;
        card->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        card->onClick = [this, id = theme->id] { themeClicked (id); };
        addAndMakeVisible (*card);
        cards.push_back (std::move (card));
    }
}

AppearancePage::~AppearancePage() = default;

void AppearancePage::themeClicked (const juce::String& themeId)
{
    for (auto& card : cards)
    {
        const bool chosen = card->theme != nullptr && card->theme->id == themeId;
        // Only cards whose mark changes are repainted; clicking the chosen card again repaints
        // none, yet still calls the callback.
        if (card->selected != chosen)
        {
            card->selected = chosen;
            card->repaint();
        }
    }
    if (onThemeSelected)
        onThemeSelected (themeId);
}

void AppearancePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    area.setSize (std::max (0, area.getWidth()), std::max (0, area.getHeight()));
    titleLabel.setBounds (area.removeFromTop (std::min (20, area.getHeight())));
    area.removeFromTop (std::min (area.getHeight(), 8));

    const int count = (int) cards.size();
    // A column needs 220 pixels plus a gap of 12: an area 668 wide gives 680 / 232 = 2 columns of
    // cards 328 wide and 262 high. The floor of 1 also keeps the divisions below from dividing by
    // zero.
    int columns = std::min ((area.getWidth() + 12) / 232, count);
    if (columns < 2)
        columns = 1;
    const int cardWidth = std::max (0, (area.getWidth() - 12 * (columns - 1)) / columns);
    const int cardHeight = juce::roundToInt (cardWidth * 0.8);
    for (int i = 0; i < count; ++i)
        cards[(size_t) i]->setBounds (area.getX() + (cardWidth + 12) * (i % columns),
                                      area.getY() + (cardHeight + 12) * (i / columns), cardWidth, cardHeight);

    hintLabel.setBounds (area.removeFromBottom (std::min (area.getHeight(), 36)));
}

} // namespace tarvelo
