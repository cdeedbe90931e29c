/*
 * Gives a separate window a few of the program's shortcuts by hanging a key listener on it. attach
 * fills the listener's callbacks and registers two listeners on the window, one for keys and one
 * for the window's deletion. From then on the attachment is reached only through those
 * registrations, until componentBeingDeleted undoes them and ends it.
 */
#include "ui/chrome/DetachedWindowShortcuts.h"

#include "ui/keyboard/KeyMatching.h"

namespace tarvelo
{

bool DetachedWindowShortcutKeyListener::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const int code = key.getKeyCode();
    // Whether F12 counts as used is left to the callback; false lets the key travel on to other
    // handlers.
    if (code == juce::KeyPress::F12Key)
        return onF12Key != nullptr && onF12Key (key);

    const auto& mods = key.getModifiers();
    // Ctrl+Alt+S is not taken here and falls through to the final return.
    if (sameKeyCode (code, 'S') && mods.isCtrlDown() && ! mods.isAltDown())
    {
        auto& callback = mods.isShiftDown() ? onSaveAsShortcut : onSaveShortcut;
        if (callback)
            callback();
        return true;
    }
    return false;
}

bool DetachedWindowShortcutKeyListener::keyStateChanged (bool, juce::Component*)
{
    if (onKeyStateChanged)
        onKeyStateChanged();
    // Returning false lets other listeners see the same key change.
    return false;
}

//==============================================================================
LifetimeBoundDetachedWindowShortcutAttachment::LifetimeBoundDetachedWindowShortcutAttachment (
    juce::Component& windowToWatch, std::function<void()> windowGone)
    : window (&windowToWatch), onWindowGone (std::move (windowGone))
{
}

void LifetimeBoundDetachedWindowShortcutAttachment::attach (juce::Component& window,
                                                            std::function<void()> onSave,
                                                            std::function<void()> onSaveAs,
                                                            std::function<bool (const juce::KeyPress&)> onF12,
                                                            std::function<void()> onKeyState,
                                                            std::function<void()> onWindowGone)
{
    // The pointer is not kept anywhere here, since the object deletes itself in
    // componentBeingDeleted.
    auto* attachment = new LifetimeBoundDetachedWindowShortcutAttachment (window, std::move (onWindowGone));
    attachment->listener.onSaveShortcut = std::move (onSave);
    attachment->listener.onSaveAsShortcut = std::move (onSaveAs);
    attachment->listener.onF12Key = std::move (onF12);
    attachment->listener.onKeyStateChanged = std::move (onKeyState);
    window.addKeyListener (&attachment->listener);
    window.addComponentListener (attachment);
}

void LifetimeBoundDetachedWindowShortcutAttachment::componentBeingDeleted (juce::Component& component)
{
    if (&component != window)
        return;
    // The key listener is a member of this object, so it must be off the window before the delete
    // below.
    component.removeKeyListener (&listener);
    component.removeComponentListener (this);
    // The callback is moved to a local because the member dies with the object; after the delete
    // no member may be touched.
    auto gone = std::move (onWindowGone);
    delete this;
    if (gone)
        gone();
}

} // namespace tarvelo
