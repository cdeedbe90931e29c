/*
 * Keeps one held flag and one queue for the whole process: work is queued while the flag is set
 * and otherwise goes straight to the message loop.
 */
#include "app/shell/MainWindowGate.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace tarvelo::app
{
namespace
{
struct Gate
{
    bool held = false;
    std::vector<std::function<void()>> waiting;
};

Gate& gate()
{
    static Gate instance;
    return instance;
}
} // namespace

void holdUntilMainWindowShows()
{
    gate().held = true;
}

void mainWindowShown()
{
    auto& g = gate();
    g.held = false;
    // Moving the queue out and clearing it means a second call posts nothing twice.
    auto waiting = std::move (g.waiting);
    g.waiting.clear();
    for (auto& work : waiting)
        juce::MessageManager::callAsync (std::move (work));
}

void runWhenMainWindowShows (std::function<void()> work)
{
    auto& g = gate();
    if (g.held)
        g.waiting.push_back (std::move (work));
    else
        juce::MessageManager::callAsync (std::move (work));
}

} // namespace tarvelo::app
