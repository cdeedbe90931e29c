#include "support/GuiTestSession.h"
#include "support/XvfbDisplay.h"

#include <dlfcn.h>
#include <memory>

namespace tarvelo::test
{
namespace
{

struct GuiSession
{
    // Declared in this order so the framework shuts down before the display goes.
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceGui;
    bool ok = false;
    juce::String problem;
};

GuiSession& session()
{
    static GuiSession instance;
    return instance;
}

// The framework installs its forgiving X error handlers only in a real
// application; in a test process Xlib's default handler would end the
// process at the first harmless error (such as a property naming an atom
// that only a window manager creates). Install a forgiving one here, in the
// same libX11 the framework loads later.
void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}

} // namespace

bool startGuiSession (juce::String* whyNot)
{
    auto& s = session();
    if (s.juceGui == nullptr && s.problem.isEmpty())
    {
        if (! XvfbDisplay::available())
        {
            s.problem = "Xvfb is not installed";
        }
        else
        {
            s.display = std::make_unique<XvfbDisplay>();
            if (! s.display->start())
                s.problem = "Xvfb did not start";
            else
            {
                ignoreXErrors();
                s.juceGui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
                s.ok = true;
            }
        }
    }
    if (whyNot != nullptr)
        *whyNot = s.problem;
    return s.ok;
}

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void pumpMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::MouseEvent syntheticMouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                                      int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, clicks,
                             false);
}

void sendPeerMouse (juce::Component& window, juce::Point<float> positionInWindow, juce::ModifierKeys mods)
{
    if (auto* peer = window.getPeer())
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, positionInWindow, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }
}

} // namespace tarvelo::test
