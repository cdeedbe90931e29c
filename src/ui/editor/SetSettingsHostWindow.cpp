#include "ui/editor/SetSettingsHostWindow.h"

#include "ui/theme/Theme.h"

namespace tarvelo
{

SetSettingsHostWindow::SetSettingsHostWindow (const juce::String& title)
    : juce::DocumentWindow (title, currentTheme().dialogBackground, juce::DocumentWindow::closeButton, false)
{
}

SetSettingsHostWindow::~SetSettingsHostWindow()
{
    // Nothing may call back while the window comes down.
    onCloseRequested = nullptr;
}

void SetSettingsHostWindow::closeButtonPressed()
{
    if (onCloseRequested)
        onCloseRequested();
}

} // namespace tarvelo
