#pragma once

namespace tarvelo::platform
{

// Asks the desktop compositor not to animate this native window when it
// opens and closes. Returns whether the request took effect. X11 has no such
// window attribute, so on Linux this always answers false and changes nothing.
bool disableWindowTransitions (void* nativeWindowHandle);

} // namespace tarvelo::platform
