/*
 * Turns mouse events on a borderless window into moves and resizes of that window. A hit test
 * sorts each point into a kind, and the overlay takes the mouse only for the caption and the
 * resize zones. The press stores the kind, the window's bounds and the screen point; drag steps
 * measure from those stored values, and the release clears the kind. The geometry is worked out
 * from arguments alone, without touching the window.
 */
#include "platform/WindowFrame.h"

namespace tarvelo::platform
{

bool isResizeZone (WindowControlKind kind) noexcept
{
    // There is no default label, so a compiler that warns about unhandled enum values points here
    // when a kind is added.
    switch (kind)
    {
        case WindowControlKind::sizeTop:
        case WindowControlKind::sizeLeft:
        case WindowControlKind::sizeRight:
        case WindowControlKind::sizeBottom:
        case WindowControlKind::sizeTopLeft:
        case WindowControlKind::sizeTopRight:
        case WindowControlKind::sizeBottomLeft:
        case WindowControlKind::sizeBottomRight:
            return true;
        case WindowControlKind::client:
        case WindowControlKind::caption:
        case WindowControlKind::minimiseButton:
        case WindowControlKind::maximiseButton:
        case WindowControlKind::closeButton:
            break;
    }
    return false;
}

std::optional<WindowControlKind> frameResizeZoneAt (juce::Rectangle<float> bounds, juce::Point<float> p, float frame)
{
    if (! bounds.contains (p))
        return std::nullopt;

    const auto left = bounds.getX(), top = bounds.getY(), right = bounds.getRight();

    // The top band is tested before the sides, so a corner wins over a side edge. With bounds 0,
    // 0, 800 x 600 and a frame of 6, (3, 4) is the top left corner, (3, 7) the left edge and (794,
    // 6) the top right corner.
    if (p.y <= top + frame)
    {
        if (p.x <= left + frame)
            return WindowControlKind::sizeTopLeft;
        if (p.x >= right - frame)
            return WindowControlKind::sizeTopRight;
        return WindowControlKind::sizeTop;
    }
    if (p.x <= left + frame)
        return WindowControlKind::sizeLeft;
    if (p.x >= right - frame)
        return WindowControlKind::sizeRight;
    return std::nullopt;
}

WindowFrameOverlay::WindowFrameOverlay (juce::ResizableWindow& windowToControl, HitTester hitTesterToUse)
    : window (windowToControl), hitTester (std::move (hitTesterToUse))
{
    setInterceptsMouseClicks (true, false);
    setAlwaysOnTop (true);
}

WindowControlKind WindowFrameOverlay::kindAt (juce::Point<int> localPoint) const
{
    // Calling an empty std::function throws; answering client lets every click through instead.
    if (! hitTester)
        return WindowControlKind::client;
    // The overlay covers the window from its origin, so local points are
    // window points.
    return hitTester (localPoint.toFloat());
}

bool WindowFrameOverlay::hitTest (int x, int y)
{
    // A maximised window has no resize frame, only its caption.
    const auto kind = kindAt ({ x, y });
    // Points on the edges then fall through to the content below. The caption stays taken, so a
    // double click on it still arrives.
    if (window.isFullScreen() || window.isMinimised())
        return kind == WindowControlKind::caption;
    return kind == WindowControlKind::caption || isResizeZone (kind);
}

void WindowFrameOverlay::mouseMove (const juce::MouseEvent& e)
{
    using MC = juce::MouseCursor;
    auto cursor = MC::NormalCursor;
    switch (kindAt (e.getPosition()))
    {
        case WindowControlKind::sizeTop:
        case WindowControlKind::sizeBottom:       cursor = MC::UpDownResizeCursor; break;
        case WindowControlKind::sizeLeft:
        case WindowControlKind::sizeRight:        cursor = MC::LeftRightResizeCursor; break;
        case WindowControlKind::sizeTopLeft:      cursor = MC::TopLeftCornerResizeCursor; break;
        case WindowControlKind::sizeTopRight:     cursor = MC::TopRightCornerResizeCursor; break;
        case WindowControlKind::sizeBottomLeft:   cursor = MC::BottomLeftCornerResizeCursor; break;
        case WindowControlKind::sizeBottomRight:  cursor = MC::BottomRightCornerResizeCursor; break;
        case WindowControlKind::client:
        case WindowControlKind::caption:
        case WindowControlKind::minimiseButton:
        case WindowControlKind::maximiseButton:
        case WindowControlKind::closeButton:      break;
    }
    setMouseCursor (cursor);
}

void WindowFrameOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Kept for the whole drag: the pointer may leave the zone it pressed, and the drag must not
    // change its kind midway.
    dragKind = kindAt (e.getPosition());
    boundsAtDragStart = window.getBounds();
    // Nothing has moved yet, so the event's own position is exact here.
    screenAtDragStart = e.getScreenPosition();
    followedTheHeldPointer = false;
    if (isResizeZone (dragKind))
        if (auto* constrainer = window.getConstrainer())
            constrainer->resizeStart();
}

void WindowFrameOverlay::mouseDrag (const juce::MouseEvent& e)
{
    const auto now = pointerState();
    const auto point = dragPointOnScreen (dragKind, now, e.getPosition(), boundsAtDragStart.getPosition(),
                                          followedTheHeldPointer);
    if (! point)
        return;
    // Stays set until the next press, because from here on the window may no longer stand at its
    // starting origin.
    followedTheHeldPointer = followedTheHeldPointer || (now && now->buttonHeld && ! now->releasedAt);
    // The whole way since the press, not one step, so a constrainer's limits leave no error
    // behind. With a width of 800 and a minimum of 400, pulling the right edge by -500 asks for
    // 300 and is limited; coming back to -300 asks for 500 at once.
    const auto delta = *point - screenAtDragStart;

    if (dragKind == WindowControlKind::caption)
    {
        if (window.isFullScreen())
            return;
        window.setTopLeftPosition (boundsAtDragStart.getPosition() + delta);
        return;
    }
    if (! isResizeZone (dragKind) || window.isFullScreen())
        return;

    const auto wanted = resizedBounds (boundsAtDragStart, dragKind, delta);
    const bool top = dragKind == WindowControlKind::sizeTop || dragKind == WindowControlKind::sizeTopLeft
                     || dragKind == WindowControlKind::sizeTopRight;
    const bool bottom = dragKind == WindowControlKind::sizeBottom || dragKind == WindowControlKind::sizeBottomLeft
                        || dragKind == WindowControlKind::sizeBottomRight;
    const bool left = dragKind == WindowControlKind::sizeLeft || dragKind == WindowControlKind::sizeTopLeft
                      || dragKind == WindowControlKind::sizeBottomLeft;
    const bool right = dragKind == WindowControlKind::sizeRight || dragKind == WindowControlKind::sizeTopRight
                       || dragKind == WindowControlKind::sizeBottomRight;

    // The flags name the edges being dragged (a corner sets two), so the constrainer applies its
    // size limits there and the opposite edge stays put.
    if (auto* constrainer = window.getConstrainer())
        constrainer->setBoundsForComponent (&window, wanted, top, left, bottom, right);
    else
        window.setBounds (wanted);
}

void WindowFrameOverlay::mouseUp (const juce::MouseEvent&)
{
    if (isResizeZone (dragKind))
        if (auto* constrainer = window.getConstrainer())
            constrainer->resizeEnd();
    // With client stored, a further drag event without a new press changes nothing.
    dragKind = WindowControlKind::client;
}

void WindowFrameOverlay::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The point is tested afresh because JUCE sends the double click after mouseUp, which has
    // already reset dragKind.
    if (kindAt (e.getPosition()) == WindowControlKind::caption && onCaptionDoubleClick)
        onCaptionDoubleClick();
}

std::optional<juce::Point<int>> WindowFrameOverlay::dragPointOnScreen (WindowControlKind zone,
                                                                      std::optional<PointerState> now,
                                                                      juce::Point<int> eventInWindow,
                                                                      juce::Point<int> windowOriginAtStart,
                                                                      bool followedTheHeldPointer)
{
    if (now && now->releasedAt)
        return now->releasedAt;
    if (now && now->buttonHeld)
        return now->position;

    const bool originMoves = zone == WindowControlKind::caption || zone == WindowControlKind::sizeTop
                             || zone == WindowControlKind::sizeLeft || zone == WindowControlKind::sizeTopLeft
                             || zone == WindowControlKind::sizeTopRight || zone == WindowControlKind::sizeBottomLeft;
    // The event's point is relative to an origin that may have moved. If a left edge drag took the
    // window from x 100 to 80, a pointer at screen x 85 reads 5 in the window, and adding the
    // starting origin would give 105.
    if (originMoves && followedTheHeldPointer)
        return std::nullopt;
    return windowOriginAtStart + eventInWindow;
}

juce::Rectangle<int> WindowFrameOverlay::resizedBounds (juce::Rectangle<int> r, WindowControlKind zone,
                                                        juce::Point<int> d)
{
    // Each edge moves alone and the opposite one stays. From 100, 100, 800 x 600, sizeLeft with a
    // delta of (-20, 5) gives x 80 and width 820: the right edge is still at 900 and the 5 is
    // ignored. JUCE stops a size at zero when an edge is pulled past its opposite.
    switch (zone)
    {
        case WindowControlKind::sizeTop:         return r.withTop (r.getY() + d.y);
        case WindowControlKind::sizeBottom:      return r.withBottom (r.getBottom() + d.y);
        case WindowControlKind::sizeLeft:        return r.withLeft (r.getX() + d.x);
        case WindowControlKind::sizeRight:       return r.withRight (r.getRight() + d.x);
        case WindowControlKind::sizeTopLeft:     return r.withTop (r.getY() + d.y).withLeft (r.getX() + d.x);
        case WindowControlKind::sizeTopRight:    return r.withTop (r.getY() + d.y).withRight (r.getRight() + d.x);
        case WindowControlKind::sizeBottomLeft:  return r.withBottom (r.getBottom() + d.y).withLeft (r.getX() + d.x);
        case WindowControlKind::sizeBottomRight: return r.withBottom (r.getBottom() + d.y).withRight (r.getRight() + d.x);
        case WindowControlKind::client:
        case WindowControlKind::caption:
        case WindowControlKind::minimiseButton:
        case WindowControlKind::maximiseButton:
        case WindowControlKind::closeButton:     break;
    }
    return r;
}

} // namespace tarvelo::platform
