#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The window of the Set Settings dialog: a document window in the theme's
// dialog background with only a close button. Its close button and the
// window system's close both call the close callback (the owner posts the
// actual deletion, so the window is never deleted inside its own handler).
// Owned by the Set settings flows, one at a time; made off the desktop, its
// owner adds it once it is dressed and placed. Message thread only.
class SetSettingsHostWindow final : public juce::DocumentWindow
{
public:
    explicit SetSettingsHostWindow (const juce::String& title);
    ~SetSettingsHostWindow() override;

    std::function<void()> onCloseRequested;

    void closeButtonPressed() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetSettingsHostWindow)
};

} // namespace tarvelo
