#pragma once

#include "platform/QuitSignals.h"
#include "platform/SingleInstanceChannel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarvelo
{

class MainComponent;
class SplashWindow;
class TarveloWindow;

// The process's application object. At start it decides whether this
// process may run beside another instance, waits for the old process of a
// restart after a backup restore, and shows the splash for 3000 ms before
// the main window (or the main window at once while a restore is pending).
// It owns exactly two top-level windows, the splash and the main window.
//
// JUCE's own single-instance check is not used (on Linux it shares one lock
// in /var/tmp among all users and never hands over the command line): JUCE is
// told any number may run, and initialise() decides with a per-user lock and
// socket (platform::SingleInstanceChannel). SIGTERM, SIGHUP and SIGINT become
// systemRequestedQuit() on the message thread, so they run the whole
// shutdown.
class TarveloApplication final : public juce::JUCEApplication
{
public:
    static constexpr int splashDurationMs = 3000;
    // How long the splash stays: splashDurationMs, or the environment's
    // TARVELO_SPLASH_MS (0 to 3000) where a kiosk start-up or an automated
    // run asks for a shorter one.
    static int splashTimeMs();
    static constexpr int forwardTimeoutMs = 10000;

    TarveloApplication();
    ~TarveloApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    TarveloWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    // True when this process must end because its launch went to the
    // running instance (or could not reach it).
    bool handOverToRunningInstance (const juce::StringArray& arguments);
    void startInstanceListener();
    void showMainWindow (const juce::File& launchFile);
    // Once the first window is up: a lost X server connection writes the
    // open Set's pending changes before Xlib ends the process.
    void watchForDisplayLoss();

    std::unique_ptr<platform::QuitSignalBridge> quitSignals;
    std::unique_ptr<platform::SingleInstanceChannel> instanceChannel;
    std::unique_ptr<SplashWindow> splashWindow;
    // The main component, built behind the splash once it has painted; the
    // main window takes it when the splash ends.
    std::unique_ptr<MainComponent> preparedMain;
    std::unique_ptr<TarveloWindow> mainWindow;
};

} // namespace tarvelo
