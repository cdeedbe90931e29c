/*
 * Runs xdotool as a child process, and gives a component the two focuses typed keys need: the X
 * server's first, then JUCE's.
 */
#include "support/XKeyboard.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

namespace tarvelo::test
{

bool xdotool (const std::vector<std::string>& args)
{
    std::vector<std::string> argv { "xdotool" };
    argv.insert (argv.end(), args.begin(), args.end());
    // A tool that cannot start (127) or is killed at the 30 s limit (137) counts as failed.
    return runCommand (argv, true, 30000).exitCode == 0;
}

bool focusForKeys (juce::Component& component, int timeoutMs)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;
    const auto window = std::to_string ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    if (! xdotool ({ "windowfocus", window }))
        return false;
    return runMessageLoopUntil (
        [&component] {
            // Asked for again on each pass until it holds, as the X focus change arrives later as
            // an event.
            if (! component.hasKeyboardFocus (false))
                component.grabKeyboardFocus();
            return component.hasKeyboardFocus (false) && component.getPeer() != nullptr
                   && component.getPeer()->isFocused();
        },
        timeoutMs);
}

} // namespace tarvelo::test
