#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The main window's save shortcuts and F12 inside a tool window (cue pad
// editor, settings, Set history, ...), whose own keyboard focus keeps its
// keys from the main window. Unset callbacks make their keys do nothing, but
// Ctrl+S and Ctrl+Shift+S are used all the same.
class DetachedWindowShortcutKeyListener final : public juce::KeyListener
{
public:
    std::function<void()> onSaveShortcut;                       // Ctrl+S
    std::function<void()> onSaveAsShortcut;                     // Ctrl+Shift+S
    std::function<bool (const juce::KeyPress&)> onF12Key;       // F12, any modifiers; true when used
    std::function<void()> onKeyStateChanged;                    // any key went down or up

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* originatingComponent) override;
};

// Installs a DetachedWindowShortcutKeyListener on one tool window for exactly
// as long as the window lives. Owns itself: nothing else holds it, and when
// the window is deleted it takes its listeners off the window, deletes
// itself, and only then runs the window-gone callback.
class LifetimeBoundDetachedWindowShortcutAttachment final : public juce::ComponentListener
{
public:
    static void attach (juce::Component& window,
                        std::function<void()> onSave,
                        std::function<void()> onSaveAs,
                        std::function<bool (const juce::KeyPress&)> onF12,
                        std::function<void()> onKeyState,
                        std::function<void()> onWindowGone);

    void componentBeingDeleted (juce::Component& component) override;

private:
    LifetimeBoundDetachedWindowShortcutAttachment (juce::Component& window, std::function<void()> onWindowGone);

    juce::Component* window = nullptr; // not owned
    DetachedWindowShortcutKeyListener listener;
    std::function<void()> onWindowGone;

    JUCE_DECLARE_NON_COPYABLE (LifetimeBoundDetachedWindowShortcutAttachment)
};

} // namespace tarvelo
