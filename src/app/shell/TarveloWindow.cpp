/*
 * Builds the main window around its content and lays a transparent-to-layout overlay over it for
 * dragging and resizing. Both public constructors end in the one that takes finished content,
 * which sets up content, overlay and bounds before the window shows and then releases what waited
 * for it. Later events go through the content: closing, focus and hit tests all look it up and
 * cope with its absence.
 */
#include "app/shell/TarveloWindow.h"

#include "app/shell/AppInfo.h"
#include "app/shell/MainComponent.h"
#include "app/shell/MainWindowGate.h"

namespace tarvelo
{

juce::Rectangle<int> initialWindowBounds (juce::Rectangle<int> area)
{
    const int width = juce::jmin (TarveloWindow::preferredWidth, area.getWidth());
    const int height = juce::jmin (TarveloWindow::preferredHeight, area.getHeight());
    // The upper limit never falls below the area's own left edge. An area 1920 wide at 0 gives 960
    // - 640 = 320; one 1000 wide gives width 1000 and x 0.
    const int x = juce::jlimit (area.getX(), area.getX() + juce::jmax (0, area.getWidth() - width),
                                area.getX() + area.getWidth() / 2 - width / 2);
    const int y = juce::jlimit (area.getY(), area.getY() + juce::jmax (0, area.getHeight() - height),
                                area.getY() + area.getHeight() / 2 - height / 2);
    return { x, y, width, height };
}

TarveloWindow::TarveloWindow (const juce::File& launchFile)
    : TarveloWindow (std::make_unique<MainComponent> (launchFile))
{
}

TarveloWindow::TarveloWindow (std::unique_ptr<MainComponent> content)
    : juce::ResizableWindow (app::applicationName, juce::Colour (backgroundColour), false)
{
    setUsingNativeTitleBar (false);
    // The window owns the content from here, and true makes the window follow the content's size.
    setContentOwned (content.release(), true);
    setResizeLimits (minimumSize, minimumSize, maximumSize, maximumSize);

    frameOverlay = std::make_unique<platform::WindowFrameOverlay> (
        *this, [this] (juce::Point<float> p) { return findControlAtPoint (p); });
    // A double click on the caption maximises or restores, as the title
    // bar's button does.
    frameOverlay->onCaptionDoubleClick = [this]
    {
        if (auto* main = getMainComponent())
            main->toggleMaximised();
    };
    juce::Component::addAndMakeVisible (*frameOverlay);
    // The window may already have its final size (the content sized it), in
    // which case the bounds below only move it and resized() never comes:
    // the overlay takes the window's size now.
    frameOverlay->setBounds (getLocalBounds());

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, preferredWidth, preferredHeight);

    // The base constructor was told not to do this: a virtual call made there would miss this
    // class's style flags.
    addToDesktop();
    setBounds (initialWindowBounds (area));
    setVisible (true);
    // What waited for the window (the first Set's opening) may go now.
    app::mainWindowShown();
}

TarveloWindow::~TarveloWindow()
{
    // The overlay goes before the content, because its callbacks look the content up through this
    // window.
    frameOverlay.reset();
    clearContentComponent();
}

MainComponent* TarveloWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}

void TarveloWindow::userTriedToCloseWindow()
{
    if (auto* main = getMainComponent())
        main->requestQuit();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

platform::WindowControlKind TarveloWindow::findControlAtPoint (juce::Point<float> p)
{
    // The resize frame is tested first, so the outer 4 pixels win over a caption lying beneath
    // them.
    if (auto zone = platform::frameResizeZoneAt (getLocalBounds().toFloat(), p, resizeFrame))
        return *zone;

    // The content is asked in its own coordinates, hence the subtraction of its position.
    if (auto* content = getContentComponent(); content != nullptr && content->getBounds().toFloat().contains (p))
        if (auto* source = dynamic_cast<platform::WindowControlSource*> (content))
            return source->findControlAtPoint (p - content->getPosition().toFloat());

    return platform::WindowControlKind::client;
}

void TarveloWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent(); content != nullptr && content->isShowing())
        content->grabKeyboardFocus();
}

int TarveloWindow::getDesktopWindowStyleFlags() const
{
    return juce::ResizableWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIsResizable
           | juce::ComponentPeer::windowHasMinimiseButton | juce::ComponentPeer::windowHasMaximiseButton
           | juce::ComponentPeer::windowHasCloseButton;
}

void TarveloWindow::resized()
{
    juce::ResizableWindow::resized();
    // Sizing the content in the constructor can bring a call here before the overlay exists.
    if (frameOverlay != nullptr)
    {
        frameOverlay->setBounds (getLocalBounds());
        frameOverlay->toFront (false);
    }
}

} // namespace tarvelo
