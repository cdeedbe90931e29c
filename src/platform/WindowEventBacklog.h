#pragma once

#include <memory>

namespace tarvelo::platform
{

// An X query made outside JUCE's own event handling (where the pointer is, a
// window's property) reads whatever events the server sent before its answer
// off the connection and leaves them in Xlib's queue. The message loop waits
// on the connection's socket, which then has nothing to read: those events (a
// click, a key) are not handled until the server sends something more, which
// on an idle program may be never. JUCE's own timers make such queries too.
// Hands any events already read and waiting to JUCE's event handling now;
// never reads from the server. True when there were some. Message thread
// only; false without an X display.
bool handleWindowEventsAlreadyRead();

// While it lives, the key presses and releases already read and waiting in
// Xlib's queue are held out of it; when it ends they go back, in their order,
// ahead of everything else waiting. What the operator typed while the program
// was busy then reaches the component that takes the keyboard focus
// meanwhile, not whichever had it before. Clicks stay: they go where they
// land, whichever component has the focus. Message thread only; holds nothing
// without an X display.
class WindowInputHold final
{
public:
    WindowInputHold();
    ~WindowInputHold();
    WindowInputHold (const WindowInputHold&) = delete;
    WindowInputHold& operator= (const WindowInputHold&) = delete;

    // How many events it holds.
    int size() const noexcept;

private:
    struct Held;
    std::unique_ptr<Held> held;
};

} // namespace tarvelo::platform
