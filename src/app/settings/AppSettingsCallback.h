#pragma once

#include "app/support/ControllerHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace tarvelo
{

// A settings-window callback's body bound to the component that owns the
// services it reaches (the main component) and to that owner's count of
// settings callbacks running now. The count lives inside the owner, so it
// is touched only after the owner was found alive.
template <typename Body>
struct AppSettingsCallbackClosure
{
    juce::Component::SafePointer<juce::Component> owner;
    int* depth = nullptr;
    Body body;
};

// The callable every settings-window callback is made of: it finds its
// owner again on each call; when the owner is gone it answers its result
// type's default (value-initialised) without running the body. Otherwise it
// raises the owner's count while the body runs, restored also when the body
// throws (the exception goes on to the caller). Copies share the owner's
// weak reference, so deleting the owner makes every copy inert at once.
template <typename Body>
class GuardedAppSettingsCallback
{
public:
    explicit GuardedAppSettingsCallback (AppSettingsCallbackClosure<Body> c) : closure (std::move (c)) {}

    template <typename... Args>
    decltype (auto) operator() (Args&&... args) const
    {
        using Result = std::invoke_result_t<Body&, Args&&...>;
        if (closure.owner.getComponent() == nullptr || closure.depth == nullptr)
        {
            if constexpr (std::is_void_v<Result>)
                return;
            else
                return std::remove_cv_t<std::remove_reference_t<Result>> {};
        }
        *closure.depth += 1;
        const ScopedReentrancyCount lowered (closure.depth);
        if constexpr (std::is_void_v<Result>)
            std::invoke (closure.body, std::forward<Args> (args)...);
        else
            return std::remove_cv_t<std::remove_reference_t<Result>> (std::invoke (closure.body, std::forward<Args> (args)...));
    }

private:
    mutable AppSettingsCallbackClosure<Body> closure;
};

template <typename Body>
GuardedAppSettingsCallback<Body> guardedAppSettingsCallback (AppSettingsCallbackClosure<Body> closure)
{
    return GuardedAppSettingsCallback<Body> (std::move (closure));
}

// Binds `body` to `owner` and its count: what the owner's
// appSettingsCallback gives guardedAppSettingsCallback.
template <typename Body>
AppSettingsCallbackClosure<std::decay_t<Body>> bindAppSettingsCallback (juce::Component& owner, int& depth, Body&& body)
{
    return { juce::Component::SafePointer<juce::Component> (&owner), &depth, std::forward<Body> (body) };
}

} // namespace tarvelo
