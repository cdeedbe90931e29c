/*
 * Gives GUI tests one process-wide JUCE session and the helpers that work on it.
 * ensureGuiSession() has to succeed before the message loop, window and mouse helpers are used,
 * since they rely on the JUCE instance it creates. The image helpers paint components off screen,
 * compare or count pixels, and save pictures for people to look at.
 */
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/XErrors.h"
#include "support/XvfbDisplay.h"

#include <cstdlib>

namespace tarvelo::test
{
namespace
{

// JUCE is left running when the process exits: shutting it down from a
// static destructor runs after JUCE's own statics are gone. Only the display
// of our own is ended, so no Xvfb outlives the test.
struct Session
{
    XvfbDisplay xvfb;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::string display;
    bool ok = false;
};

// Allocated once and never freed, so no destructor runs at exit and the atexit handler below can
// still reach the display.
Session& session()
{
    static auto* s = new Session();
    return *s;
}

} // namespace

bool ensureGuiSession (bool ownDisplay)
{
    auto& s = session();
    // Once JUCE is up, later calls get the first result and their `ownDisplay` has no effect. A
    // failed start leaves `juce` null, so the next call tries again.
    if (s.juce != nullptr)
        return s.ok;

    const char* current = std::getenv ("DISPLAY");
    // An empty DISPLAY counts as none.
    if (ownDisplay || current == nullptr || *current == 0)
    {
        if (! XvfbDisplay::available() || ! s.xvfb.start())
            return false;
        s.display = s.xvfb.display();
        std::atexit ([] { session().xvfb.stop(); });
    }
    else
    {
        s.display = current;
    }
    tolerateXErrors();
    s.juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    s.ok = true;
    return true;
}

bool ensureDialogAnsweringSession()
{
    // The order matters: the Desktop is touched only once the session is up, and asking it for its
    // displays is what makes JUCE connect now.
    return ensureGuiSession() && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

std::string guiDisplayName()
{
    return session().display;
}

bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        // Asks once more at the deadline, so a condition that came true since the last check still
        // counts as success.
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        // Short slices of 10 ms keep messages flowing while `done` is checked again between them.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void runMessageLoopFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool showOnDesktop (juce::Component& window, juce::Rectangle<int> bounds)
{
    window.setBounds (bounds);
    window.addToDesktop (0);
    window.setVisible (true);
    return runMessageLoopUntil ([&] { return window.isShowing(); }, 10000);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Two invalid images do not count as the same, so a failed paint can't pass as a match.
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

juce::Image paintComponent (juce::Component& component)
{
    // The snapshot of an opaque component comes back as RGB; converting it gives callers one pixel
    // format whatever the component's opacity.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
        .convertedToFormat (juce::Image::ARGB);
}

juce::Image paintComponent (juce::Component& component, juce::Colour background)
{
    // An image without width or height would be invalid, so an empty component still gets one
    // pixel of background.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    g.fillAll (background);
    // `true` ignores the component's own alpha, so it is painted at full strength even while
    // faded.
    component.paintEntireComponent (g, true);
    return image;
}

juce::File savePicture (const juce::Image& image, const juce::String& folder, const juce::String& name)
{
    auto file = artifactDir (folder).getChildFile (name + ".png");
    // Without this the new PNG would be added after the old one's bytes. The file is returned even
    // when it could not be opened, so callers that need it must check that it exists.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

bool coloursClose (juce::Colour a, juce::Colour b, int tolerance)
{
    // The limit is inclusive and applies to each channel by itself: with a tolerance of 2, red 100
    // matches 102 but not 103, however close the other channels are.
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
           && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
           && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

juce::Colour composited (juce::Colour below, juce::Colour top)
{
    // overlaidWith() paints its argument over the colour it is called on, so swapping the two
    // changes the result.
    return below.overlaidWith (top);
}

int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance, juce::Rectangle<int> area)
{
    // This test must come before the clipping: an area wholly outside the image also becomes empty
    // there, and has to count 0 pixels, not the whole image.
    if (area.isEmpty())
        area = image.getBounds();
    area = area.getIntersection (image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (coloursClose (image.getPixelAt (x, y), colour, tolerance))
                ++count;
    return count;
}

juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys modifiers)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The mouse-down position and time equal the event's own, so a handler sees a single click
    // with no drag distance.
    return juce::MouseEvent (source, position, modifiers, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             &component, &component, now, position, now, 1, false);
}

} // namespace tarvelo::test
