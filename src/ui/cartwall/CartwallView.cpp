/*
 * Lays out four bank panels and shows the first one, two or four of them. The constructor builds
 * the panels, then setPanelCount picks how many are visible and calls resized, which takes its
 * bounds from layoutCartwallPanels. That function depends on its arguments and the fixed gap
 * alone, so it needs no view.
 */
#include "ui/cartwall/CartwallView.h"

namespace tarvelo
{
namespace
{

// Splits a row into a left part of min(W, (W - gap) / 2) and the rest.
std::pair<juce::Rectangle<int>, juce::Rectangle<int>> splitRow (juce::Rectangle<int> row)
{
    const auto w = row.getWidth();
    auto right = row;
    // A width of 101 gives the left part (101 - 4) / 2 = 48 and the right one the remaining 49. At
    // or below the gap width both end up empty.
    auto left = right.removeFromLeft (std::max (0, std::min (w, (w - CartwallView::panelGap) / 2)));
    right.removeFromLeft (CartwallView::panelGap);
    return { left, right };
}

} // namespace

std::array<juce::Rectangle<int>, CartwallView::numPanels> layoutCartwallPanels (juce::Rectangle<int> area,
                                                                                int panelCount)
{
    std::array<juce::Rectangle<int>, CartwallView::numPanels> bounds {};
    if (panelCount == 1)
    {
        bounds[0] = area;
    }
    else if (panelCount == 2)
    {
        std::tie (bounds[0], bounds[1]) = splitRow (area);
    }
    else
    {
        const auto h = area.getHeight();
        auto bottom = area;
        auto top = bottom.removeFromTop (std::max (0, std::min (h, (h - CartwallView::panelGap) / 2)));
        bottom.removeFromTop (CartwallView::panelGap);
        std::tie (bounds[0], bounds[1]) = splitRow (top);
        std::tie (bounds[2], bounds[3]) = splitRow (bottom);
    }
    return bounds;
}

CartwallView::CartwallView (const SetModel& model)
{
    const auto bankCount = (int) model.banks.size();
    for (int i = 0; i < numPanels; ++i)
    {
        // With two banks the clamped index runs 0, 1, 1, 1; with no banks it stays at 0.
        panels[(size_t) i] = std::make_unique<BankPanelComponent> (model, i, std::min (i, std::max (0, bankCount - 1)),
                                                                   4, 6);
        addAndMakeVisible (*panels[(size_t) i]);
    }
    // panelCount is still 0 here, so the early return is not taken and the first layout runs.
    setPanelCount (4);
}

CartwallView::~CartwallView() = default;

void CartwallView::setPanelCount (int count)
{
    if (count != 1 && count != 2)
        count = 4;
    if (count == panelCount)
        return;
    panelCount = count;
    for (int i = 0; i < numPanels; ++i)
        panels[(size_t) i]->setVisible (i < panelCount);
    // The view's own size has not changed, so JUCE would not call this by itself.
    resized();
}

void CartwallView::resized()
{
    const auto bounds = layoutCartwallPanels (getLocalBounds(), panelCount);
    for (int i = 0; i < panelCount; ++i)
        panels[(size_t) i]->setBounds (bounds[(size_t) i]);
}

} // namespace tarvelo
