#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// A small fixed-size, always-on-top tool window (the cue pad editor and
// other dialogs): native title bar with only a close button, background in
// the theme's dialog colour, sized to its content and centred on a
// component. Its close button calls onClose and nothing else: the window
// never deletes itself, its owner does (never inside onClose's own call
// stack). Escape reaches the content also while the window itself has the
// keyboard (as it does when it opens), so the content's own Escape works
// wherever the focus is. Owned by whoever opened it; message thread only.
class EditorWindow final : public juce::DocumentWindow
{
public:
    // Takes ownership of `content`; centres around `centreAround` when given,
    // else on the screen; becomes visible and comes to the front.
    EditorWindow (juce::Component* content, juce::Component* centreAround, const juce::String& title,
                  std::function<void()> onClose);
    ~EditorWindow() override;

    std::function<void()> onClose;

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindow)
};

} // namespace tarvelo
