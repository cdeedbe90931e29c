#pragma once

#include "platform/PointerPosition.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tarvelo::platform
{

// What a point of a borderless window stands for, as a native frame would
// answer the window manager: plain client area, the caption (drags the
// window), a caption button, or a resize edge or corner.
enum class WindowControlKind
{
    client,
    caption,
    minimiseButton,
    maximiseButton,
    closeButton,
    sizeTop,
    sizeLeft,
    sizeRight,
    sizeBottom,
    sizeTopLeft,
    sizeTopRight,
    sizeBottomLeft,
    sizeBottomRight
};

bool isResizeZone (WindowControlKind kind) noexcept;

// Implemented by a window's content (and by views inside it, such as a drawn
// title bar) to say what a point of theirs stands for, in their own
// coordinates.
class WindowControlSource
{
public:
    virtual ~WindowControlSource() = default;
    virtual WindowControlKind findControlAtPoint (juce::Point<float> localPoint) = 0;
};

// The resize zones of a window's own frame: `frame` pixels along the top,
// left and right edges and at the two top corners. The bottom edge is no
// zone. Empty when the point is outside these zones (or outside the bounds):
// the caller then asks the content.
std::optional<WindowControlKind> frameResizeZoneAt (juce::Rectangle<float> bounds, juce::Point<float> point,
                                                    float frame);

// JUCE 7 gives a borderless window no native hit test, so this transparent
// child lies over the whole window and does what the window manager's frame
// would: it takes the mouse only where the window's hit test answers
// something other than client area (so every control below keeps its
// clicks), shows the resize cursors, resizes the window by its edges within
// its constrainer, and drags it by the caption. Keep it the window's
// front-most child and give it the window's size in resized().
class WindowFrameOverlay final : public juce::Component
{
public:
    using HitTester = std::function<WindowControlKind (juce::Point<float> pointInWindow)>;

    WindowFrameOverlay (juce::ResizableWindow& windowToControl, HitTester hitTesterToUse);

    // Called on a double click on the caption (a title bar maximises).
    std::function<void()> onCaptionDoubleClick;

    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // The window bounds that dragging `zone` by `delta` from `start` asks
    // for, before the constrainer's limits.
    static juce::Rectangle<int> resizedBounds (juce::Rectangle<int> start, WindowControlKind zone,
                                               juce::Point<int> delta);

    // Where a drag event of `zone` puts the pointer on the screen, or empty
    // when the event is to be passed over. While a release waits in the
    // queue behind the event, the drag ends where that button was let go:
    // the pointer may have gone anywhere since, with a button held again for
    // the next drag. With no release queued and the button held, the
    // pointer's position `now` is right (newer than the event, never
    // behind it). Should the release not be known, the event's own
    // point counts, taken against where the window stood when the server
    // made the event: its place at the drag's start, which holds when the
    // drag does not move the window's origin (the right or bottom edge) or
    // when no step of the drag followed the held pointer. Otherwise the event
    // is passed over.
    static std::optional<juce::Point<int>> dragPointOnScreen (WindowControlKind zone, std::optional<PointerState> now,
                                                              juce::Point<int> eventInWindow,
                                                              juce::Point<int> windowOriginAtStart,
                                                              bool followedTheHeldPointer);

private:
    WindowControlKind kindAt (juce::Point<int> localPoint) const;

    juce::ResizableWindow& window;
    HitTester hitTester;
    WindowControlKind dragKind = WindowControlKind::client;
    juce::Rectangle<int> boundsAtDragStart;
    juce::Point<int> screenAtDragStart;
    bool followedTheHeldPointer = false;
};

} // namespace tarvelo::platform
