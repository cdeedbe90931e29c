#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// The application object: process start-up and shutdown. The full start-up
// (instance decision, splash, main window) grows here as the shell lands.
class TarveloApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tarvelo"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::DocumentWindow> mainWindow;
};

} // namespace tarvelo
