#include "ui/widgets/OutputRoutingSelector.h"

namespace tarvelo
{
namespace
{

constexpr const char* loudspeakerSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
    R"(<path fill="#000000" d="M4 12h6l8-7v22l-8-7H4z"/>)"
    R"(<path fill="none" stroke="#000000" stroke-width="2" stroke-linecap="round" d="M22 11a6 6 0 0 1 0 10M25 7a11 11 0 0 1 0 18"/>)"
    R"(</svg>)";

constexpr const char* headphonesSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
    R"(<path fill="none" stroke="#000000" stroke-width="2.5" d="M6 19v-3a10 10 0 0 1 20 0v3"/>)"
    R"(<rect fill="#000000" x="4" y="18" width="6" height="10" rx="2"/>)"
    R"(<rect fill="#000000" x="22" y="18" width="6" height="10" rx="2"/>)"
    R"(</svg>)";

constexpr float inheritedAlpha = 0.6f;

void setCardSelected (CuePadOptionCard& card, bool shouldBeSelected)
{
    if (card.selected != shouldBeSelected)
    {
        card.selected = shouldBeSelected;
        card.repaint();
    }
}

} // namespace

juce::String loudspeakerIconSvg() { return loudspeakerSvg; }
juce::String headphonesIconSvg() { return headphonesSvg; }

juce::String deviceNameOrPlaceholder (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isEmpty() ? juce::String ("No device set") : trimmed;
}

void OutputRoutingSelector::RouteCardButton::setRouteName (const juce::String& name)
{
    routeTitle = name;
    configure (routeTitle, routeDetail, {});
}

void OutputRoutingSelector::RouteCardButton::setRouteDetail (const juce::String& detail)
{
    routeDetail = detail;
    configure (routeTitle, routeDetail, {});
}

OutputRoutingSelector::OutputRoutingSelector()
{
    const std::pair<RouteCardButton*, std::pair<const char*, const char*>> cards[] = {
        { &masterCard, { "Master", loudspeakerSvg } },
        { &phoneCard, { "Phone", headphonesSvg } },
    };
    for (auto [card, text] : cards)
    {
        card->setRouteName (text.first);
        card->setIconSvg (text.second);
        card->iconSize = 32;
        card->updateIcon();
        addAndMakeVisible (*card);
    }
    masterCard.onClick = [this] { masterClicked(); };
    phoneCard.onClick = [this] { phoneClicked(); };
    refreshInheritState();
}

void OutputRoutingSelector::setRoute (Route route, bool notify)
{
    if (route.mode == 1 || route.mode == otherBus)
        route.alsoToPhone = false;
    else
        route.mode = 0;

    if (route == getRoute())
        return;

    routeMode = route.mode;
    alsoToPhone = route.alsoToPhone;
    refreshInheritState();

    if (! notify)
        return;
    if (onSelectionChanged)
        onSelectionChanged (route);
    if (onRoutingChanged)
        onRoutingChanged (route.mode, route.alsoToPhone);
    else if (onBusChanged)
        onBusChanged (route.mode);
}

void OutputRoutingSelector::masterClicked()
{
    if (routeMode == 0 && ! alsoToPhone)
        return;
    if (routeMode == otherBus)
        return setRoute ({ 0, false }, true);
    setRoute (routeMode == 0 ? Route { 1, false } : Route { 0, true }, true);
}

void OutputRoutingSelector::phoneClicked()
{
    if (routeMode == otherBus)
        return setRoute ({ 1, false }, true);
    setRoute (routeMode == 0 && ! alsoToPhone ? Route { 0, true } : Route { 0, false }, true);
}

void OutputRoutingSelector::setSelectedRoutes (const juce::String& masterName, const juce::String& phoneName)
{
    masterRouteName = masterName;
    phoneRouteName = phoneName;
    masterCard.setRouteDetail (deviceNameOrPlaceholder (masterRouteName));
    phoneCard.setRouteDetail (deviceNameOrPlaceholder (phoneRouteName));
}

void OutputRoutingSelector::setInherited (bool isInherited)
{
    inherited = isInherited;
    refreshInheritState();
}

void OutputRoutingSelector::refreshInheritState()
{
    setCardSelected (masterCard, routeMode == 0);
    setCardSelected (phoneCard, routeMode == 1 || (routeMode == 0 && alsoToPhone));
    const float alpha = inherited ? inheritedAlpha : 1.0f;
    masterCard.setAlpha (alpha);
    phoneCard.setAlpha (alpha);
}

void OutputRoutingSelector::setIdentifier (const juce::String& identifier)
{
    masterCard.setComponentID (identifier + "-routing-master");
    phoneCard.setComponentID (identifier + "-routing-phone");
}

void OutputRoutingSelector::resized()
{
    auto area = getLocalBounds();
    masterCard.setBounds (area.removeFromLeft (juce::jmax (0, (getWidth() - 8) / 2)));
    area.removeFromLeft (juce::jmin (area.getWidth(), 8));
    phoneCard.setBounds (area);
}

} // namespace tarvelo
