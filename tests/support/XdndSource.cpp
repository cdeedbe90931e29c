#include "support/XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace tarvelo::test
{

namespace
{
Display* dpy (void* connection)
{
    return static_cast<Display*> (connection);
}

bool isUnreserved (unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.' || c == '~' || c == '/';
}

void sendClientMessage (Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent (d, target, False, NoEventMask, &e);
    XFlush (d);
}
} // namespace

XdndSource::XdndSource (const std::string& display)
{
    auto* d = XOpenDisplay (display.c_str());
    if (d == nullptr)
        return;
    connection = d;
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    source = XCreateWindow (d, DefaultRootWindow (d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    XFlush (d);
}

XdndSource::~XdndSource()
{
    if (auto* d = dpy (connection))
    {
        if (source != 0)
            XDestroyWindow (d, source);
        XCloseDisplay (d);
    }
}

std::string XdndSource::makeUriList (const std::vector<std::string>& paths)
{
    std::string list;
    for (const auto& path : paths)
    {
        list += "file://";
        for (const unsigned char c : path)
        {
            if (isUnreserved (c))
            {
                list += (char) c;
            }
            else
            {
                char hex[4];
                std::snprintf (hex, sizeof (hex), "%%%02X", (unsigned) c);
                list += hex;
            }
        }
        list += "\r\n";
    }
    return list;
}

bool XdndSource::dropFiles (unsigned long target, int rootX, int rootY, const std::vector<std::string>& paths,
                            int timeoutMs)
{
    auto* d = dpy (connection);
    if (d == nullptr)
    {
        error = "no X connection";
        return false;
    }
    const auto atom = [d] (const char* name) { return XInternAtom (d, name, False); };
    const Atom xdndSelection = atom ("XdndSelection"), xdndEnter = atom ("XdndEnter"),
               xdndPosition = atom ("XdndPosition"), xdndStatus = atom ("XdndStatus"), xdndDrop = atom ("XdndDrop"),
               xdndFinished = atom ("XdndFinished"), xdndLeave = atom ("XdndLeave"),
               actionCopy = atom ("XdndActionCopy"), uriList = atom ("text/uri-list");
    const auto data = makeUriList (paths);

    XSetSelectionOwner (d, xdndSelection, source, CurrentTime);
    if (XGetSelectionOwner (d, xdndSelection) != source)
    {
        error = "could not own XdndSelection";
        return false;
    }

    // Answers a selection request with the list (any target the program asks
    // for gets text/uri-list data; one that asks for nothing gets a refusal).
    const auto answer = [&] (const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.selection == xdndSelection && request.property != None)
        {
            XChangeProperty (d, request.requestor, request.property, uriList, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (data.data()), (int) data.size());
            reply.xselection.property = request.property;
        }
        XSendEvent (d, request.requestor, False, NoEventMask, &reply);
        XFlush (d);
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    const long position = ((long) rootX << 16) | ((long) rootY & 0xffff);
    // JUCE 7 takes protocol versions 3 only.
    sendClientMessage (d, target, xdndEnter, (long) source, 3L << 24, (long) uriList, 0, 0);
    sendClientMessage (d, target, xdndPosition, (long) source, 0, position, CurrentTime, (long) actionCopy);

    bool accepted = false, dropped = false;
    auto lastPosition = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline)
    {
        while (XPending (d) > 0)
        {
            XEvent e;
            XNextEvent (d, &e);
            if (e.type == SelectionRequest)
            {
                answer (e.xselectionrequest);
            }
            else if (e.type == ClientMessage && e.xclient.message_type == xdndStatus)
            {
                if ((e.xclient.data.l[1] & 1) != 0 && ! dropped)
                {
                    accepted = true;
                    dropped = true;
                    sendClientMessage (d, target, xdndDrop, (long) source, 0, CurrentTime, 0, 0);
                }
            }
            else if (e.type == ClientMessage && e.xclient.message_type == xdndFinished)
            {
                return true;
            }
        }
        // Moves again now and then until the target accepts (it may answer
        // the first position before it has read the list).
        if (! accepted && std::chrono::steady_clock::now() - lastPosition > std::chrono::milliseconds (250))
        {
            lastPosition = std::chrono::steady_clock::now();
            sendClientMessage (d, target, xdndPosition, (long) source, 0, position, CurrentTime, (long) actionCopy);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    if (! dropped)
        sendClientMessage (d, target, xdndLeave, (long) source, 0, 0, 0, 0);
    error = accepted ? "the target did not finish the drop" : "the target never accepted the position";
    return false;
}

} // namespace tarvelo::test
