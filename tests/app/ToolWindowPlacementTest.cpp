// Where a tool window first appears. Without a window manager nothing moves
// a window but the program itself, so what the display reports is exactly
// what the program asked for.
#include "ui/editor/EditorWindow.h"

#include "support/GuiSession.h"
#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarvelo;
using namespace tarvelo::test;

// One window appears, already centred on its owner with its content's size,
// and stays there: a click aimed at the window from the moment one shows
// lands on it. (A stand-in window with the same title used to show in the
// screen's corner first, while the title bar, content and always-on-top
// flag were set, each of which made the window anew.)
TEST (ToolWindowPlacementTest, AnEditorWindowAppearsOnceInItsPlaceAndStaysThere)
{
    ASSERT_TRUE (ensureGuiSession (true)); // a display of its own: every window on it is this test's
    RootWindowRequests watch (guiDisplayName());
    ASSERT_TRUE (watch.isListening());

    juce::Component owner;
    owner.setBounds (300, 200, 640, 480);
    owner.addToDesktop (0);
    owner.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return owner.isShowing(); }));
    watch.takeTopLevelNotices();

    auto* content = new juce::Component();
    content->setSize (320, 240);
    EditorWindow window (content, &owner, "Placement", [] {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.isShowing(); }));
    ASSERT_NE (window.getPeer(), nullptr);
    const auto id = (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    const auto place = window.getScreenBounds();
    EXPECT_EQ (place.getCentre(), owner.getScreenBounds().getCentre());

    // Every request above has reached the display: the window coming to the
    // front waits for that.
    const auto notices = watch.takeTopLevelNotices();
    std::string seen;
    for (const auto& n : notices)
        seen += std::to_string (n.window) + (n.mapped ? " shown" : " placed") + " at " + std::to_string (n.x) + ","
                + std::to_string (n.y) + " " + std::to_string (n.width) + "x" + std::to_string (n.height) + "\n";
    const auto isMap = [] (const TopLevelNotice& n) { return n.mapped; };
    ASSERT_EQ (std::count_if (notices.begin(), notices.end(), isMap), 1) << seen;
    const auto map = std::find_if (notices.begin(), notices.end(), isMap);
    EXPECT_EQ (map->window, id) << seen;
    const auto at = [] (const TopLevelNotice& n) { return juce::Rectangle<int> (n.x, n.y, n.width, n.height); };
    // Where it was when it appeared: its last placing before.
    const auto lastPlaced = std::find_if (std::make_reverse_iterator (map), notices.rend(),
                                          [&] (const TopLevelNotice& n) { return n.window == id; });
    ASSERT_NE (lastPlaced, notices.rend()) << seen;
    EXPECT_EQ (at (*lastPlaced), place) << seen;
    for (auto it = map; it != notices.end(); ++it)
        if (it->window == id && ! it->mapped)
        {
            EXPECT_EQ (at (*it), place) << "moved after it appeared\n" << seen;
        }
}
