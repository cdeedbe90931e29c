#include "platform/WindowTransitions.h"

namespace tarvelo::platform
{

bool disableWindowTransitions (void* nativeWindowHandle)
{
    // No X11 window manager protocol lets a client switch off open/close
    // animations for one window; report plainly that nothing changed.
    (void) nativeWindowHandle;
    return false;
}

} // namespace tarvelo::platform
