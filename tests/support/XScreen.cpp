// Kept apart from JUCE headers: Xlib's macros clash with JUCE's names.
#include "support/XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvelo::test
{

std::uint32_t screenPixel (const std::string& displayName, int x, int y)
{
    Display* display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return 0;

    std::uint32_t argb = 0;
    const int screen = DefaultScreen (display);
    if (XImage* image = XGetImage (display, RootWindow (display, screen), x, y, 1, 1, AllPlanes, ZPixmap))
    {
        const unsigned long pixel = XGetPixel (image, 0, 0);
        XColor colour {};
        colour.pixel = pixel;
        XQueryColor (display, DefaultColormap (display, screen), &colour);
        argb = 0xff000000u | ((std::uint32_t) (colour.red >> 8) << 16) | ((std::uint32_t) (colour.green >> 8) << 8)
               | (std::uint32_t) (colour.blue >> 8);
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return argb;
}

} // namespace tarvelo::test
