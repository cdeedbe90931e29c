#pragma once

#include "model/OutputBuses.h"
#include "ui/widgets/CuePadOptionCard.h"

#include <functional>

namespace tarvelo
{

// The route choice of a cue pad, a Bank or a Set: two cards, "Master" and
// "Phone". Three combinations exist: Master only, Master with the headphone
// cue (both cards selected), and Phone only. A route to a bus neither card
// stands for (a Matrix bus a package brought in) selects no card, until a
// click chooses one.
class OutputRoutingSelector final : public juce::Component
{
public:
    struct Route
    {
        int mode = 0;              // 0 Master, 1 Phone, otherBus: neither card
        bool alsoToPhone = false;  // Master plus the headphone cue
        bool operator== (const Route&) const = default;
    };

    // A route card: the route's title over the device it plays on.
    class RouteCardButton final : public CuePadOptionCard
    {
    public:
        void setRouteName (const juce::String& name);
        void setRouteDetail (const juce::String& detail);

    private:
        juce::String routeTitle, routeDetail;
    };

    static constexpr int otherBus = -1;

    OutputRoutingSelector();

    // Normalises the value (Phone and otherBus drop the cue flag, any other
    // mode becomes Master); when it differs from the stored one, stores it,
    // updates the cards and, when notifying, tells the callbacks.
    void setRoute (Route route, bool notify);
    Route getRoute() const noexcept { return { routeMode, alsoToPhone }; }

    // Shows the device names on the cards ("No device set" for a blank name).
    void setSelectedRoutes (const juce::String& masterRouteName, const juce::String& phoneRouteName);

    // Inherited routes are shown on dimmed cards.
    void setInherited (bool isInherited);
    void refreshInheritState();

    // Names the cards' component ids after the owner's identifier.
    void setIdentifier (const juce::String& identifier);

    void resized() override;

    RouteCardButton& getMasterCard() noexcept { return masterCard; }
    RouteCardButton& getPhoneCard() noexcept { return phoneCard; }

    std::function<void (Route)> onSelectionChanged;
    std::function<void (int mode, bool alsoToPhone)> onRoutingChanged;
    std::function<void (int mode)> onBusChanged;

private:
    void masterClicked();
    void phoneClicked();

    int routeMode = 0;
    bool alsoToPhone = false;
    bool inherited = false;
    juce::String masterRouteName, phoneRouteName;
    RouteCardButton masterCard, phoneCard;
};

// A device name as a route card shows it: trimmed, or "No device set".
juce::String deviceNameOrPlaceholder (const juce::String& name);

// The route cards' drawings (black, tinted by whoever draws them), shared
// with the output routing rows of the audio settings.
juce::String loudspeakerIconSvg();
juce::String headphonesIconSvg();

} // namespace tarvelo
