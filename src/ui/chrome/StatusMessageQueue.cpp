/*
 * Sums the closed visible stretches in visibleMs and adds the open one, measured from
 * shownSinceMs, only when asked. The caller supplies each time, so a visibility change has to
 * reach noteVisibility before rotateIfDue can judge the total.
 */
#include "ui/chrome/StatusMessageQueue.h"

namespace tarvelo
{

bool StatusMessageQueue::push (const juce::String& text, juce::uint32 nowMs)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || trimmed == current || (! pending.empty() && pending.back() == trimmed))
        return false;

    if (current.isNotEmpty())
    {
        if ((int) pending.size() >= maxPending)
            pending.pop_front();
        pending.push_back (trimmed);
        return true;
    }
    current = trimmed;
    shownSinceMs = nowMs;
    visibleMs = 0;
    isVisible = true;
    return true;
}

void StatusMessageQueue::noteVisibility (bool visible, juce::uint32 nowMs)
{
    if (current.isEmpty() || visible == isVisible)
        return;
    if (isVisible)
        visibleMs += (int) millisecondsSince (nowMs, shownSinceMs);
    isVisible = visible;
    shownSinceMs = nowMs;
}

juce::int64 StatusMessageQueue::visibleTotalMs (juce::uint32 nowMs) const noexcept
{
    return (isVisible ? (juce::int64) millisecondsSince (nowMs, shownSinceMs) : 0) + visibleMs;
}

bool StatusMessageQueue::rotateIfDue (juce::uint32 nowMs)
{
    if (current.isEmpty() || visibleTotalMs (nowMs) < minimumVisibleMs)
        return false;
    if (! pending.empty())
    {
        current = pending.front();
        pending.pop_front();
        // isVisible stays as it was, so a message taking over in a visible area counts from now.
        // With 2000 ms closed and 800 ms open the total is 2800, and the rotation happens.
        shownSinceMs = nowMs;
    }
    else
    {
        current.clear();
        isVisible = false;
    }
    visibleMs = 0;
    return true;
}

} // namespace tarvelo
