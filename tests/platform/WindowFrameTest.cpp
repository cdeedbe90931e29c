#include "platform/WindowFrame.h"

#include <gtest/gtest.h>

using tarvelo::platform::frameResizeZoneAt;
using tarvelo::platform::WindowControlKind;
using tarvelo::platform::WindowFrameOverlay;

TEST (WindowFrameTest, ResizeZonesRunAlongTheTopAndSidesOnly)
{
    const juce::Rectangle<float> bounds (0.0f, 0.0f, 1280.0f, 800.0f);
    const struct { float x, y; std::optional<WindowControlKind> zone; } cases[] = {
        { 2.0f, 3.0f, WindowControlKind::sizeTopLeft },      // 3 below the top, 2 from the left
        { 2.0f, 10.0f, WindowControlKind::sizeLeft },        // same, 10 below the top
        { 4.0f, 4.0f, WindowControlKind::sizeTopLeft },      // the zone's inner edge counts
        { 5.0f, 4.0f, WindowControlKind::sizeTop },
        { 640.0f, 0.0f, WindowControlKind::sizeTop },
        { 1276.0f, 2.0f, WindowControlKind::sizeTopRight },
        { 1279.0f, 400.0f, WindowControlKind::sizeRight },
        { 640.0f, 400.0f, std::nullopt },                    // the content answers
        { 640.0f, 798.0f, std::nullopt },                    // 2 above the bottom: no zone
        { 2.0f, 798.0f, WindowControlKind::sizeLeft },       // the left edge runs to the bottom
        { 1300.0f, 3.0f, std::nullopt },                     // outside the window
    };
    for (const auto& c : cases)
        EXPECT_EQ (frameResizeZoneAt (bounds, { c.x, c.y }, 4.0f), c.zone) << c.x << "," << c.y;
}

TEST (WindowFrameTest, DraggingAZoneMovesOnlyItsEdges)
{
    const juce::Rectangle<int> start (100, 100, 800, 600);
    const juce::Point<int> d (10, -20);
    EXPECT_EQ (WindowFrameOverlay::resizedBounds (start, WindowControlKind::sizeTop, d), juce::Rectangle<int> (100, 80, 800, 620));
    EXPECT_EQ (WindowFrameOverlay::resizedBounds (start, WindowControlKind::sizeLeft, d), juce::Rectangle<int> (110, 100, 790, 600));
    EXPECT_EQ (WindowFrameOverlay::resizedBounds (start, WindowControlKind::sizeRight, d), juce::Rectangle<int> (100, 100, 810, 600));
    EXPECT_EQ (WindowFrameOverlay::resizedBounds (start, WindowControlKind::sizeTopLeft, d), juce::Rectangle<int> (110, 80, 790, 620));
    EXPECT_EQ (WindowFrameOverlay::resizedBounds (start, WindowControlKind::sizeTopRight, d), juce::Rectangle<int> (100, 80, 810, 620));
    EXPECT_EQ (WindowFrameOverlay::resizedBounds (start, WindowControlKind::caption, d), start);
}

// A drag event read after the server saw the release must not follow the
// pointer to wherever it went since.
TEST (WindowFrameTest, ADragFollowsTheHeldPointerAndAfterTheReleaseItsOwnEvents)
{
    using tarvelo::platform::PointerState;
    const juce::Point<int> origin (320, 140), event (1178, 400), pointer (1800, 1000);
    const juce::Point<int> letGo (1200, 420);
    const PointerState held { pointer, true, {} }, releaseQueued { pointer, false, letGo },
                       released { pointer, false, {} }, pressedAgain { pointer, true, letGo };
    const struct { WindowControlKind zone; std::optional<PointerState> now; bool followed;
                   std::optional<juce::Point<int>> point; } cases[] = {
        { WindowControlKind::sizeRight, held, false, pointer },
        { WindowControlKind::caption, held, true, pointer },
        // Released, the release still queued: where the button was let go.
        { WindowControlKind::sizeRight, releaseQueued, true, letGo },
        { WindowControlKind::sizeTopLeft, releaseQueued, true, letGo },
        { WindowControlKind::caption, releaseQueued, false, letGo },
        // The next drag's button is down already, behind this drag's release.
        { WindowControlKind::sizeRight, pressedAgain, false, letGo },
        { WindowControlKind::sizeTopLeft, pressedAgain, true, letGo },
        // Released, the release not known: the window's origin has not moved,
        // so the event is exact.
        { WindowControlKind::sizeRight, released, true, origin + event },
        { WindowControlKind::sizeBottomRight, released, false, origin + event },
        { WindowControlKind::caption, released, false, origin + event },
        { WindowControlKind::sizeTopLeft, std::nullopt, false, origin + event },
        // Not known either, after steps that moved the origin: passed over.
        { WindowControlKind::caption, released, true, std::nullopt },
        { WindowControlKind::sizeTopLeft, released, true, std::nullopt },
        { WindowControlKind::sizeLeft, released, true, std::nullopt },
        { WindowControlKind::sizeTopRight, released, true, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WindowFrameOverlay::dragPointOnScreen (c.zone, c.now, event, origin, c.followed), c.point)
            << static_cast<int> (c.zone) << " held " << (c.now && c.now->buttonHeld) << " followed " << c.followed;
}
