/*
 * Shows the cue pad defaults as three groups of option cards and keeps one SetCartDefaults up to
 * date as cards are clicked. The table in cuePadDefaultsChoices() ties it together: a card's index
 * there gives its group, value and texts, and valueOfGroup() and setValueOfGroup() turn the group
 * number into a field. A click goes through choose(), which updates the struct, then the cards and
 * summary, and calls the owner last.
 */
#include "settings/views/CuePadDefaultsPage.h"

#include "ui/theme/TextStyles.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
// Groups 0 and 1 are play mode and behaviour; any other number is taken as concurrency, here and
// in setValueOfGroup().
int valueOfGroup (const SetCartDefaults& d, int group) noexcept
{
    return group == 0 ? (int) d.playMode : group == 1 ? (int) d.behavior : (int) d.concurrency;
}

void setValueOfGroup (SetCartDefaults& d, int group, int value) noexcept
{
    if (group == 0)
        d.playMode = (CartPlayMode) value;
    else if (group == 1)
        d.behavior = (CartBehavior) value;
    else
        d.concurrency = (CartConcurrency) value;
}
} // namespace

// The values are cast straight to and from the enums, so they must match the enumerators' numbers.
// The order matters too: cards, click handlers and the rows in resized() all refer to entries by
// index.
const std::array<CuePadDefaultsChoice, 7>& cuePadDefaultsChoices()
{
    static const std::array<CuePadDefaultsChoice, 7> choices { {
        { 0, 0, "Play Restart", "Restarts from the top each press.", "R" },
        { 0, 1, "Piano", "Hold to play; release stops.", "P" },
        { 0, 2, "Toggle", "First press starts, next stops.", "T" },
        { 1, 0, "Normal", "Plays once and stops at the end.", "N" },
        { 1, 1, "Looped", "Loops back until stopped.", "L" },
        { 2, 0, "Multi Pad", "Multiple pads play together.", "M" },
        { 2, 1, "One at a Time", "Stops other playing pads.", "O" },
    } };
    return choices;
}

const std::array<const char*, 3>& cuePadDefaultsGroupTitles()
{
    static const std::array<const char*, 3> titles { "Play Mode", "Behavior", "Concurrency" };
    return titles;
}

// Tests only the values that differ from the fallback, so play mode 2, behaviour 0 and concurrency
// 1 read "Toggle + Normal + One at a Time".
juce::String cuePadDefaultsSummary (const SetCartDefaults& d)
{
    const int mode = (int) d.playMode;
    const juce::String play = mode == 1 ? "Piano" : mode == 2 ? "Toggle" : "Play Restart";
    const juce::String behaviour = (int) d.behavior == 1 ? "Looped" : "Normal";
    const juce::String concurrency = (int) d.concurrency == 1 ? "One at a Time" : "Multi Pad";
    return "Current Set Default: " + play + " + " + behaviour + " + " + concurrency;
}

CuePadDefaultsPage::CuePadDefaultsPage (SetCartDefaults initial, std::function<void (SetCartDefaults)> changed)
    : defaults (initial), onChange (std::move (changed))
{
    titleLabel.setText ("Cue Pad", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    hintLabel.setText ("These defaults apply to Cue Pads that inherit from their Bank and Set settings. Individual "
                       "Banks and Cue Pads can override these later.",
                       juce::dontSendNotification);
    styleHintLabel (hintLabel);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (hintLabel);

    // Listed in group order, so that g picks the heading and its title together.
    juce::Label* headings[] { &playModeLabel, &behaviorLabel, &concurrencyLabel };
    for (int g = 0; g < 3; ++g)
    {
        headings[g]->setText (cuePadDefaultsGroupTitles()[(size_t) g], juce::dontSendNotification);
        styleHeadingLabel (*headings[g]);
        addAndMakeVisible (*headings[g]);
    }
    for (int i = 0; i < numCards; ++i)
    {
        const auto& choice = cuePadDefaultsChoices()[(size_t) i];
        cards[(size_t) i].configure (choice.title, choice.description, choice.icon);
        cards[(size_t) i].onClick = [this, i] { choose (i); };
        addAndMakeVisible (cards[(size_t) i]);
    }
    styleSecondaryLabel (summaryLabel);
    addAndMakeVisible (summaryLabel);

    // Shows the initial defaults without calling onChange; the owner hears of clicks only.
    refreshSelection();
    refreshSummary();
}

// Clicking the card that is already current does nothing, so the owner gets no callback for it.
// Card 4 (Looped) sets group 1 to 1 and leaves the other two fields alone.
void CuePadDefaultsPage::choose (int cardIndex)
{
    const auto& choice = cuePadDefaultsChoices()[(size_t) cardIndex];
    if (valueOfGroup (defaults, choice.group) == choice.value)
        return;
    setValueOfGroup (defaults, choice.group, choice.value);
    refreshSelection();
    refreshSummary();
    if (onChange)
        onChange (defaults);
}

// Repaints only cards whose state flips, normally two per click. A field value missing from the
// table leaves its group with no card marked, although the summary still names the fallback.
void CuePadDefaultsPage::refreshSelection()
{
    for (int i = 0; i < numCards; ++i)
    {
        const auto& choice = cuePadDefaultsChoices()[(size_t) i];
        auto& card = cards[(size_t) i];
        const bool selected = valueOfGroup (defaults, choice.group) == choice.value;
        if (card.selected != selected)
        {
            card.selected = selected;
            card.repaint();
        }
    }
}

void CuePadDefaultsPage::refreshSummary()
{
    summaryLabel.setText (cuePadDefaultsSummary (defaults), juce::dontSendNotification);
}

void CuePadDefaultsPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    // Cuts each strip to the height left. Title and hint use 72, each group 96 and the summary 22,
    // so with both margins the page needs a height of 414 to show everything.
    const auto take = [&area] (int height) { return area.removeFromTop (std::min (height, area.getHeight())); };
    titleLabel.setBounds (take (24));
    take (2);
    hintLabel.setBounds (take (42));
    take (4);

    // The 12 covers the two gaps of 6 in a row of three. A page 632 wide has 600 inside, so cards
    // are 196 wide and start at 0, 202 and 404; wider pages stop at 200 per card.
    const int cardWidth = std::min (200, std::max (0, (area.getWidth() - 12) / 3));
    // Concurrency shows "One at a Time" before "Multi Pad".
    const std::array<std::vector<int>, 3> rows { { { 0, 1, 2 }, { 3, 4 }, { 6, 5 } } };
    juce::Label* headings[] { &playModeLabel, &behaviorLabel, &concurrencyLabel };
    for (int g = 0; g < 3; ++g)
    {
        headings[g]->setBounds (take (18));
        take (6);
        auto row = take (64);
        // The rows hold table indices, so changing the order on screen leaves the meaning of each
        // index alone.
        for (const int index : rows[(size_t) g])
        {
            cards[(size_t) index].setBounds (row.removeFromLeft (std::min (cardWidth, row.getWidth())));
            row.removeFromLeft (std::min (6, row.getWidth()));
        }
        take (8);
    }
    summaryLabel.setBounds (take (22));
}

} // namespace tarvelo
