// Kept apart from JUCE headers: Xlib's macros clash with JUCE's names.
#include "support/XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdlib>

namespace tarvelo::test
{

std::uint32_t screenPixel (const std::string& displayName, int x, int y)
{
    Display* display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return 0;

    // Stays 0 when the image cannot be read. A colour that was read has its alpha set, so black
    // comes back as 0xff000000 and is never mistaken for a failure.
    std::uint32_t argb = 0;
    const int screen = DefaultScreen (display);
    if (XImage* image = XGetImage (display, RootWindow (display, screen), x, y, 1, 1, AllPlanes, ZPixmap))
    {
        const unsigned long pixel = XGetPixel (image, 0, 0);
        XColor colour {};
        colour.pixel = pixel;
        // The server turns the pixel value into a colour through the default colour map, so no
        // channel masks are needed here. It gives 16 bits a channel, of which the upper 8 are
        // kept: 0xffff becomes 0xff.
        XQueryColor (display, DefaultColormap (display, screen), &colour);
        argb = 0xff000000u | ((std::uint32_t) (colour.red >> 8) << 16) | ((std::uint32_t) (colour.green >> 8) << 8)
               | (std::uint32_t) (colour.blue >> 8);
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return argb;
}

bool screenPixels (const std::string& displayName, int& width, int& height, std::vector<std::uint32_t>& argb)
{
    Display* display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return false;

    const int screen = DefaultScreen (display);
    // Both sizes are set before the image is asked for, so they may have changed even when the
    // result is false; only a display that does not open leaves them as they were.
    width = DisplayWidth (display, screen);
    height = DisplayHeight (display, screen);
    bool ok = false;
    if (XImage* image = XGetImage (display, RootWindow (display, screen), 0, 0, (unsigned) width, (unsigned) height,
                                   AllPlanes, ZPixmap))
    {
        // A TrueColor visual: each channel is a run of bits of the pixel.
        const auto channel = [] (unsigned long pixel, unsigned long mask) -> std::uint32_t
        {
            // A zero mask has no lowest set bit to shift down to, and would make the divisor below
            // zero.
            if (mask == 0)
                return 0;
            // Moves the channel down to bit 0 and stretches its range to 0..255. With mask 0xf800
            // and pixel 0x8000, value is 16 and top is 31, which gives 16 * 255 / 31 = 131; a full
            // 31 gives 255.
            const auto value = (pixel & mask) >> std::countr_zero (mask);
            const auto top = mask >> std::countr_zero (mask);
            return (std::uint32_t) (value * 255 / top);
        };
        argb.resize ((size_t) width * (size_t) height);
        // The usual 24-bit depth in 32-bit pixels, in this machine's byte
        // order: rows copied as they are (a whole screen is two million
        // pixels, and the tests that wait for a picture read it often).
        const bool plainXrgb = image->bits_per_pixel == 32 && image->red_mask == 0xff0000
                               && image->green_mask == 0xff00 && image->blue_mask == 0xff
                               && image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
        // Exactly one of the two loops runs, as plainXrgb stands in both conditions. Source rows
        // are stepped by bytes_per_line, which may include padding, while the rows written are
        // exactly width pixels long.
        for (int y = 0; plainXrgb && y < height; ++y)
        {
            const auto* row = reinterpret_cast<const std::uint32_t*> (image->data + (size_t) y * (size_t) image->bytes_per_line);
            auto* out = argb.data() + (size_t) y * (size_t) width;
            for (int x = 0; x < width; ++x)
                out[x] = 0xff000000u | row[x];
        }
        for (int y = 0; ! plainXrgb && y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const unsigned long pixel = XGetPixel (image, x, y);
                argb[(size_t) y * (size_t) width + (size_t) x] = 0xff000000u | channel (pixel, image->red_mask) << 16
                                                                 | channel (pixel, image->green_mask) << 8
                                                                 | channel (pixel, image->blue_mask);
            }
        // Without all three masks the channels cannot be told apart, so the result is false
        // although argb has been filled.
        ok = image->red_mask != 0 && image->green_mask != 0 && image->blue_mask != 0;
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return ok;
}

// The pointer's place is read when the list is built, not when xdotool runs, so build it just
// before running it: another move in between can make the choice about --sync wrong.
std::vector<std::string> pointerMoveArgs (int x, int y)
{
    std::vector<std::string> args { "mousemove", "--sync", std::to_string (x), std::to_string (y) };
    const char* displayName = std::getenv ("DISPLAY");
    Display* display = displayName != nullptr ? XOpenDisplay (displayName) : nullptr;
    if (display == nullptr)
        return args;
    Window root = 0, child = 0;
    int rootX = -1, rootY = -1, winX = 0, winY = 0;
    unsigned int mask = 0;
    const bool known = XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    XCloseDisplay (display);
    // Erases "--sync", the second element: with the pointer already at (10, 20), the list becomes
    // mousemove 10 20. When the display does not open or the query fails, --sync stays.
    if (known && rootX == x && rootY == y)
        args.erase (args.begin() + 1);
    return args;
}

std::vector<std::string> xdotoolAt (int x, int y, const std::vector<std::string>& then)
{
    std::vector<std::string> args { "xdotool" };
    const auto move = pointerMoveArgs (x, y);
    args.insert (args.end(), move.begin(), move.end());
    args.insert (args.end(), then.begin(), then.end());
    return args;
}

namespace
{
// Minimises (unmaps, marks iconic) or restores (maps, marks normal) every
// top-level window of the process in the other state; returns how many.
int setWindowsOfIconic (const std::string& displayName, long pid, bool iconic)
{
    Display* display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return 0;
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    const Atom stateAtom = XInternAtom (display, "WM_STATE", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int changed = 0;
    // Lists the direct children of the root window only. With no window manager to put frames
    // around them, these are the programs' own top-level windows.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // A window without the property still gives Success but leaves data null, so both are
            // checked before the value is read.
            if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                    &after, &data)
                    != Success
                || data == nullptr)
                continue;
            // Xlib hands over 32-bit property items as an array of longs, even where a long has 64
            // bits; hence the casts here and for WM_STATE below.
            const auto windowPid = (long) *reinterpret_cast<unsigned long*> (data);
            XFree (data);
            if (windowPid != pid)
                continue;
            // A window with no WM_STATE counts as withdrawn, so restoring does not map windows
            // that the program itself keeps hidden.
            long wmState = WithdrawnState;
            if (XGetWindowProperty (display, children[i], stateAtom, 0, 2, False, stateAtom, &type, &format, &items,
                                    &after, &data)
                    == Success
                && data != nullptr)
            {
                if (items > 0)
                    wmState = *reinterpret_cast<long*> (data);
                XFree (data);
            }
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0)
                continue;
            // Windows already in the wanted state fall through to continue and are neither marked
            // nor counted, so a second call in a row changes nothing and returns 0.
            if (iconic && attributes.map_state == IsViewable)
                XUnmapWindow (display, children[i]);
            else if (! iconic && attributes.map_state == IsUnmapped && wmState == IconicState)
                XMapWindow (display, children[i]);
            else
                continue;
            // WM_STATE holds two items, the state and the icon window, here None. The mark written
            // when minimising is what a later restore looks for.
            long state[2] = { iconic ? IconicState : NormalState, None };
            XChangeProperty (display, children[i], stateAtom, stateAtom, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*> (state), 2);
            ++changed;
        }
        XFree (children);
    }
    XSync (display, False);
    XCloseDisplay (display);
    return changed;
}
} // namespace

int minimiseWindowsOf (const std::string& displayName, long pid)
{
    return setWindowsOfIconic (displayName, pid, true);
}

int restoreWindowsOf (const std::string& displayName, long pid)
{
    return setWindowsOfIconic (displayName, pid, false);
}

} // namespace tarvelo::test
