#pragma once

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

} // namespace tarvelo::platform
