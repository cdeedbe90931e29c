/*
 * Observes an X display from outside the program under test and sends it close requests. The free
 * functions that take a display name work on connections opened for that call, so their answers
 * are snapshots, and a display that cannot be opened gives an empty, zero or false result.
 * RootWindowRequests keeps one connection instead, because the server queues events only for a
 * client that selected them beforehand. Windows can vanish between two calls, so the X error
 * handler, which the whole process shares, is replaced by one that ignores errors.
 */
#include "XWindowProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace tarvelo::test
{

namespace
{
struct DisplayCloser
{
    // unique_ptr does not call its deleter on null, so a failed XOpenDisplay never reaches
    // XCloseDisplay.
    void operator() (Display* d) const { XCloseDisplay (d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Xlib's default handler ends the process on a protocol error. With this one the failing call
// returns its failure status, which the callers test.
int handleXError (Display*, XErrorEvent*) { return 0; } // windows may vanish while we look

// Gives 0 when the window states no process id or the property has an unexpected form.
int windowPid (Display* d, Window w)
{
    // True asks for the atom without creating it: if the server does not know the name, no window
    // can carry the property.
    const Atom pidAtom = XInternAtom (d, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int pid = 0;
    // Xlib hands over format 32 items as longs, which are 8 bytes wide on 64-bit Linux, hence the
    // cast to unsigned long and not to a 32-bit type.
    if (XGetWindowProperty (d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && count == 1 && format == 32)
        pid = (int) *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
}
// The title, whatever its encoding (JUCE writes WM_NAME as UTF8_STRING,
// which XFetchName does not read).
std::string windowName (Display* d, Window w)
{
    std::string name;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so 1024 reads up to 4096 bytes of title.
    // AnyPropertyType accepts whichever text type the window used.
    if (XGetWindowProperty (d, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr && format == 8)
        name.assign (reinterpret_cast<const char*> (data), count);
    if (data != nullptr)
        XFree (data);
    return name;
}
} // namespace

// Lists the viewable children of the root in XQueryTree's stacking order, bottom first. A pid of 0
// or less lists the windows of every process.
std::vector<TopLevelWindow> listTopLevelWindows (const std::string& display, int pid)
{
    std::vector<TopLevelWindow> result;
    DisplayPtr d (XOpenDisplay (display.c_str()));
    if (d == nullptr)
        return result;
    XSetErrorHandler (handleXError);

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (d.get(), DefaultRootWindow (d.get()), &root, &parent, &children, &count) == 0)
        return result;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        // A window that vanished since the query fails here and is skipped, as is one that is not
        // mapped.
        if (XGetWindowAttributes (d.get(), children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        TopLevelWindow w;
        w.id = children[i];
        w.pid = windowPid (d.get(), children[i]);
        // A window without a process id has pid 0, so it is left out whenever a filter is set.
        if (pid > 0 && w.pid != pid)
            continue;
        w.name = windowName (d.get(), children[i]);
        w.x = attributes.x;
        w.y = attributes.y;
        w.width = attributes.width;
        w.height = attributes.height;
        w.viewable = true;
        result.push_back (w);
    }
    if (children != nullptr)
        XFree (children);
    return result;
}

std::string describeWindows (const std::string& display, int pid)
{
    std::string text = "windows of the program (bottom to top):";
    for (const auto& w : listTopLevelWindows (display, pid))
        text += "\n  " + std::to_string (w.id) + " \"" + w.name + "\" " + std::to_string (w.width) + "x"
                + std::to_string (w.height) + "+" + std::to_string (w.x) + "+" + std::to_string (w.y);
    // Where a click would land now.
    if (DisplayPtr d (XOpenDisplay (display.c_str())); d != nullptr)
    {
        ::Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        // The button bits start at bit 8 of the mask, above the modifier keys: button 1 held
        // prints 1, button 3 held prints 4.
        if (XQueryPointer (d.get(), DefaultRootWindow (d.get()), &root, &child, &x, &y, &wx, &wy, &mask))
            text += "\npointer at " + std::to_string (x) + "," + std::to_string (y) + " over top-level window "
                    + std::to_string (child) + ", buttons " + std::to_string (mask >> 8);
    }
    return text;
}

unsigned long focusedTopLevelWindow (const std::string& display)
{
    DisplayPtr d (XOpenDisplay (display.c_str()));
    if (d == nullptr)
        return 0;
    XSetErrorHandler (handleXError);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (d.get(), &focus, &revert);
    const auto rootWindow = DefaultRootWindow (d.get());
    // These values mean that no particular window has the focus.
    if (focus == None || focus == PointerRoot || focus == rootWindow)
        return 0;
    // The focus may sit on a nested window, so this climbs until the parent is the root. A window
    // that vanishes on the way gives 0.
    for (;;)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (d.get(), focus, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree (children);
        if (parent == root || parent == 0)
            return focus;
        focus = parent;
    }
}

bool internWindowManagerAtoms (const std::string& display)
{
    DisplayPtr d (XOpenDisplay (display.c_str()));
    if (d == nullptr)
        return false;
    // False creates a name the server does not have yet, so later lookups that only ask for
    // existing atoms find it.
    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
                        "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE" })
        XInternAtom (d.get(), name, False);
    XSync (d.get(), False);
    return true;
}

void ignoreXErrorsInThisProcess()
{
    // The handler is set per process and not per connection, so it also covers JUCE's own
    // connection until another one is installed.
    XSetErrorHandler (handleXError);
}

bool sendDeleteWindow (const std::string& display, unsigned long window)
{
    DisplayPtr d (XOpenDisplay (display.c_str()));
    if (d == nullptr)
        return false;
    XEvent event;
    // Clears the fields not set below, so no stray stack bytes go out with the message.
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d.get(), "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. A nonzero
    // result means it was put into wire form, not that the program acted on it.
    const bool sent = XSendEvent (d.get(), window, False, NoEventMask, &event) != 0;
    XFlush (d.get());
    return sent;
}

RootWindowRequests::RootWindowRequests (const std::string& display)
{
    auto* d = XOpenDisplay (display.c_str());
    if (d == nullptr)
        return;
    // Reports the mapping and moving of the root's direct children, and also lets in the iconify
    // messages that clients send to the root.
    XSelectInput (d, DefaultRootWindow (d), SubstructureNotifyMask);
    // The round trip puts the selection into effect before the constructor returns, so windows
    // that appear afterwards are not missed.
    XSync (d, False);
    connection = d;
}

RootWindowRequests::~RootWindowRequests()
{
    if (connection != nullptr)
        XCloseDisplay (static_cast<Display*> (connection));
}

// Events that do not match are taken off the queue and dropped, so map and configure notices read
// here are lost to a later takeTopLevelNotices.
bool RootWindowRequests::waitForIconifyRequest (unsigned long window, int timeoutMs)
{
    auto* d = static_cast<Display*> (connection);
    if (d == nullptr)
        return false;
    const Atom changeState = XInternAtom (d, "WM_CHANGE_STATE", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // XPending does not block, whereas XNextEvent would on an empty queue and so overrun the
        // deadline.
        while (XPending (d) > 0)
        {
            XEvent event;
            XNextEvent (d, &event);
            if (event.type == ClientMessage && event.xclient.message_type == changeState
                && event.xclient.window == window && event.xclient.data.l[0] == IconicState)
                return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return false;
}

std::vector<TopLevelNotice> RootWindowRequests::takeTopLevelNotices()
{
    std::vector<TopLevelNotice> notices;
    auto* d = static_cast<Display*> (connection);
    if (d == nullptr)
        return notices;
    // Brings in the events of requests the server has already handled. The loop then empties the
    // queue, so the next call returns just what came later.
    XSync (d, False);
    while (XPending (d) > 0)
    {
        XEvent event;
        XNextEvent (d, &event);
        // MapNotify carries no geometry, hence the zeros: a window's place when it appeared comes
        // from its last configure notice before this one.
        if (event.type == MapNotify)
            notices.push_back ({ event.xmap.window, true, 0, 0, 0, 0 });
        else if (event.type == ConfigureNotify)
            notices.push_back ({ event.xconfigure.window, false, event.xconfigure.x, event.xconfigure.y,
                                 event.xconfigure.width, event.xconfigure.height });
    }
    return notices;
}

} // namespace tarvelo::test
