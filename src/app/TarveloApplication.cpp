/*
 * Creates the main window when JUCE starts the application and destroys it in shutdown, while the
 * framework is still running; the version text comes from the build's JUCE definition.
 */
#include "app/TarveloApplication.h"

namespace tarvelo
{

const juce::String TarveloApplication::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

void TarveloApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<juce::DocumentWindow> ("Tarvelo", juce::Colours::black,
                                                         juce::DocumentWindow::allButtons);
    mainWindow->setUsingNativeTitleBar (false);
    mainWindow->centreWithSize (1280, 800);
    mainWindow->setVisible (true);
}

void TarveloApplication::shutdown()
{
    mainWindow = nullptr;
}

} // namespace tarvelo
