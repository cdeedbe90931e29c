#pragma once

#include "platform/WindowFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarvelo
{

class MainComponent;

// The one main window: borderless, its whole client area the MainComponent,
// which draws its own title bar. The window answers the hit test itself: a
// 4-pixel resize frame along the top, left and right edges and the two top
// corners, then whatever the content says (the title bar's caption). The
// bottom edge is client area. Dragging and resizing are done by a
// WindowFrameOverlay, since JUCE 7 has no native hit-test hook on Linux.
class TarveloWindow final : public juce::ResizableWindow,
                            public platform::WindowControlSource
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff111113;
    static constexpr int preferredWidth = 1280;
    static constexpr int preferredHeight = 800;
    static constexpr int minimumSize = 640;
    static constexpr int maximumSize = 10000;
    static constexpr float resizeFrame = 4.0f;

    explicit TarveloWindow (const juce::File& launchFile);
    // The window over a main component already built (behind the splash).
    explicit TarveloWindow (std::unique_ptr<MainComponent> content);
    ~TarveloWindow() override;

    // The close button or the window manager's close: goes through the main
    // component's quit request.
    void userTriedToCloseWindow() override;

    platform::WindowControlKind findControlAtPoint (juce::Point<float> pointInWindow) override;

    int getDesktopWindowStyleFlags() const override;
    // The window itself never keeps the keyboard focus: its content does,
    // where the keys are handled (the window system gives the focus to the
    // window, for example when a dialog over it closes).
    void focusGained (FocusChangeType) override;
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }
    void resized() override;

    MainComponent* getMainComponent() const;

private:
    std::unique_ptr<platform::WindowFrameOverlay> frameOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarveloWindow)
};

// The window's first bounds in a display's user area: at most 1280 x 800,
// centred (integer halves), kept inside the area.
juce::Rectangle<int> initialWindowBounds (juce::Rectangle<int> userArea);

} // namespace tarvelo
