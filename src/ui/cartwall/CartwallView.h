#pragma once

#include "ui/cartwall/BankPanelComponent.h"

#include <array>
#include <memory>

namespace tarvelo
{

// The cart wall: four bank panels, of which the first 1, 2 or 4 are shown
// side by side. Panels are created once and only shown or hidden. Owned by
// the main component for the life of the window.
class CartwallView final : public juce::Component
{
public:
    static constexpr int numPanels = 4;
    static constexpr int panelGap = 4;

    explicit CartwallView (const SetModel& model);
    ~CartwallView() override;

    // 1 and 2 are taken as they are, anything else means 4.
    void setPanelCount (int count);
    int getPanelCount() const noexcept { return panelCount; }

    BankPanelComponent& getPanel (int index) const noexcept { return *panels[(size_t) index]; }
    const std::array<std::unique_ptr<BankPanelComponent>, numPanels>& getPanels() const noexcept { return panels; }

    void resized() override;

private:
    std::array<std::unique_ptr<BankPanelComponent>, numPanels> panels;
    int panelCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CartwallView)
};

// Panel bounds of the cart wall in an area, for 1, 2 or 4 panels (4 px gaps).
std::array<juce::Rectangle<int>, CartwallView::numPanels> layoutCartwallPanels (juce::Rectangle<int> area,
                                                                                int panelCount);

} // namespace tarvelo
