/*
 * Checks which key presses the shortcut listener of a detached window claims for itself, and when
 * an attached shortcut handler ends. The listener's return value carries the decision: true means
 * the key is used, false lets it go on to the window. The attachment test then shows that each end
 * callback follows the life of its own component.
 */
#include "ui/chrome/DetachedWindowShortcuts.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using Mods = juce::ModifierKeys;
using KP = juce::KeyPress;

TEST (DetachedWindowShortcutsTest, WhichKeysAreUsed)
{
    struct Case
    {
        const char* what;
        KP key;
        // Whether the callbacks are set at all, what the F12 callback returns, and what keyPressed
        // must then return.
        bool withCallbacks, f12Answer, used;
    };
    const int ctrl = Mods::ctrlModifier, shift = Mods::shiftModifier, alt = Mods::altModifier;
    const Case cases[] = {
        { "Ctrl+S without callbacks is still used", KP ('s', Mods (ctrl), 0), false, false, true },
        { "Ctrl+Shift+S without callbacks is still used", KP ('S', Mods (ctrl | shift), 0), false, false, true },
        { "Ctrl+Alt+S reaches the window", KP ('s', Mods (ctrl | alt), 0), true, false, false },
        { "plain S reaches the window", KP ('s', Mods(), 0), true, false, false },
        { "F12 whose callback declines reaches the window", KP (KP::F12Key, Mods (ctrl), 0), true, false, false },
        { "F12 whose callback takes it", KP (KP::F12Key, Mods (ctrl), 0), true, true, true },
        { "F12 without a callback", KP (KP::F12Key, Mods (ctrl), 0), false, false, false },
        { "any other key", KP ('x', Mods (ctrl), 0), true, true, false },
    };
    for (const auto& c : cases)
    {
        // A new listener for each row, so that callbacks set for one row cannot act in the next.
        DetachedWindowShortcutKeyListener listener;
        std::vector<std::string> calls;
        if (c.withCallbacks)
        {
            listener.onSaveShortcut = [&] { calls.push_back ("save"); };
            listener.onSaveAsShortcut = [&] { calls.push_back ("saveAs"); };
            listener.onF12Key = [&] (const KP&) { return c.f12Answer; };
        }
        EXPECT_EQ (listener.keyPressed (c.key, nullptr), c.used) << c.what;
        // The rows that press a save shortcut set no callbacks, so a recorded call would mean that
        // plain S or Ctrl+Alt+S was mistaken for one.
        EXPECT_TRUE (calls.empty()) << c.what;
    }

    DetachedWindowShortcutKeyListener listener;
    int states = 0;
    listener.onKeyStateChanged = [&] { ++states; };
    // Key state changes are reported for both down and up but never claimed, so false is expected
    // both times.
    EXPECT_FALSE (listener.keyStateChanged (true, nullptr));
    EXPECT_FALSE (listener.keyStateChanged (false, nullptr));
    EXPECT_EQ (states, 2);
}

TEST (DetachedWindowShortcutsTest, EachAttachmentEndsWithItsOwnWindow)
{
    auto first = std::make_unique<juce::Component>();
    auto second = std::make_unique<juce::Component>();
    int firstGone = 0, secondGone = 0;
    // attach hands nothing back here; the component's destruction alone triggers the last
    // callback. The callbacks refer to local counters declared after the components, so both
    // components are reset before the test ends.
    LifetimeBoundDetachedWindowShortcutAttachment::attach (*first, {}, {}, {}, {}, [&] { ++firstGone; });
    LifetimeBoundDetachedWindowShortcutAttachment::attach (*second, {}, {}, {}, {}, [&] { ++secondGone; });

    first.reset();
    EXPECT_EQ (firstGone, 1);
    EXPECT_EQ (secondGone, 0);
    second.reset();
    EXPECT_EQ (firstGone, 1);
    EXPECT_EQ (secondGone, 1);
}

} // namespace
} // namespace tarvelo
