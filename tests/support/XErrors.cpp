// Kept apart from JUCE headers: Xlib's macros clash with JUCE's names.
#include "support/XErrors.h"

#include <X11/Xlib.h>

namespace tarvelo::test
{
namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

void tolerateXErrors()
{
    XSetErrorHandler (ignoreXError);
}

} // namespace tarvelo::test
