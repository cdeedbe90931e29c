#include "ui/editor/EditorWindow.h"

#include "ui/theme/Theme.h"

namespace tarvelo
{

EditorWindow::EditorWindow (juce::Component* content, juce::Component* centreAround, const juce::String& title,
                            std::function<void()> close)
    : juce::DocumentWindow (title, currentTheme().dialogBackground, juce::DocumentWindow::closeButton, false),
      onClose (std::move (close))
{
    // Dressed, filled and placed before it reaches the desktop: a window
    // already there that takes the native title bar is shown at once, where
    // it stands (the screen's corner, empty), and only then moves.
    setUsingNativeTitleBar (true);
    setContentOwned (content, true);
    setResizable (false, false);
    setAlwaysOnTop (true);
    if (centreAround != nullptr && centreAround->isShowing())
        centreAroundComponent (centreAround, getWidth(), getHeight());
    else
        centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
    toFront (true);
}

EditorWindow::~EditorWindow()
{
    onClose = nullptr;
}

void EditorWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

bool EditorWindow::keyPressed (const juce::KeyPress& key)
{
    // Keys that the content or a control in it used never come here; an
    // Escape that does is handed to the content, which has not seen it when
    // the keyboard is on the window itself.
    if (key.isKeyCode (juce::KeyPress::escapeKey))
        if (auto* content = getContentComponent(); content != nullptr && ! content->hasKeyboardFocus (true))
            if (content->keyPressed (key))
                return true;
    return juce::DocumentWindow::keyPressed (key);
}

} // namespace tarvelo
