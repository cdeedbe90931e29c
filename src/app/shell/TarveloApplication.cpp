#include "app/shell/TarveloApplication.h"

#include "app/shell/AppInfo.h"
#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "app/shell/PendingRestore.h"
#include "app/shell/MainWindowGate.h"
#include "app/shell/SplashWindow.h"
#include "app/shell/StartupArguments.h"
#include "platform/CommandLineArguments.h"
#include "platform/DisplayRefreshRate.h"
#include "app/shell/TarveloWindow.h"
#include "platform/DetachedThreads.h"
#include "platform/DisplayConnectionLoss.h"
#include "runtime/CrashDumpRegistration.h"
#include "settings/SettingsCatalogue.h"

#include <iostream>

// The process arguments as the framework keeps them (juce_core).
namespace juce
{
extern const char* const* juce_argv;
extern int juce_argc;
} // namespace juce

namespace tarvelo
{

namespace
{
// Whether this process may run beside a running instance: a restarted
// process waiting for its predecessor always may; otherwise the setting
// "allowMultipleInstances" of the user's settings file decides.
bool mayRunBesideAnotherInstance (const juce::StringArray& arguments, const juce::File& root)
{
    if (app::findWaitOldPidArgument (arguments) > 0 && app::isBackupRestorePending (root))
        return true;

    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (root));
    const AppSettingsStore store (properties);
    return readAllowMultipleInstances (store);
}

// A launch file named on the command line that could not be opened, told on
// the main window's status line (and so in the log).
void tellUnopenedLaunchFile (TarveloWindow* window, const juce::String& notice)
{
    if (notice.isEmpty() || window == nullptr)
        return;
    if (auto* main = window->getMainComponent())
        main->showStatusMessage (notice);
}
} // namespace

TarveloApplication::TarveloApplication() = default;

TarveloApplication::~TarveloApplication()
{
    mainWindow.reset();
    preparedMain.reset();
    splashWindow.reset();
}

const juce::String TarveloApplication::getApplicationName()
{
    return app::applicationName;
}

const juce::String TarveloApplication::getApplicationVersion()
{
    return app::applicationVersion();
}

void TarveloApplication::initialise (const juce::String&)
{
    quitSignals = std::make_unique<platform::QuitSignalBridge> ([this] (int) { systemRequestedQuit(); });

    const auto root = app::appDataRoot();
    root.createDirectory();
    // File names arrive as bytes: one that is not UTF-8 is reached through a
    // link the program can name (platform/CommandLineArguments.h).
    const auto arguments = platform::commandLineArgumentsAsText (juce::juce_argc, juce::juce_argv, app::pathLinksFolder());

    if (handOverToRunningInstance (arguments))
        return;

    if (app::waitForOldProcessAfterRestart (arguments, root))
        startInstanceListener(); // the old process has gone: take over its listener
    configureLocalDumps (crashDumpFolder()); // failures change nothing here

    const auto launchFile = app::findLaunchFileInArguments (arguments);
    const auto launchNotice = app::describeUnopenedLaunchFile (arguments);
    // A relative core_pattern puts a crash's core file in the working
    // folder: from here on that is the crash-dump folder, where the
    // diagnostics bundle looks for them. The launch file, the only argument
    // that may be relative, is already resolved.
    crashDumpFolder().setAsCurrentWorkingDirectory();

    // Before the first window, whichever comes first.
    platform::giveTheDesktopsRatelessDisplaysTheCommonRate();
    if (app::isBackupRestorePending (root))
    {
        showMainWindow (launchFile);
        tellUnopenedLaunchFile (mainWindow.get(), launchNotice);
        watchForDisplayLoss();
        return;
    }

    splashWindow = std::make_unique<SplashWindow> (getApplicationVersion());
    watchForDisplayLoss();
    // The splash stays its full time; meanwhile, once its first picture is
    // on the screen, the main component is built behind it (audio device,
    // databases, instance registration), so that the main window maps with
    // its content the moment the splash goes. Its first Set opens only
    // after that.
    app::holdUntilMainWindowShows();
    if (auto* splash = splashWindow->getSplashScreen())
        splash->onFirstPaint = [launchFile]
        {
            auto* self = dynamic_cast<TarveloApplication*> (juce::JUCEApplicationBase::getInstance());
            if (self == nullptr || self->mainWindow != nullptr || self->preparedMain != nullptr
                || juce::MessageManager::getInstance()->hasStopMessageBeenSent())
                return;
            self->preparedMain = std::make_unique<MainComponent> (launchFile);
        };
    juce::Timer::callAfterDelay (splashTimeMs(), [launchFile, launchNotice]
    {
        if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
            return; // quitting while the splash showed
        if (auto* self = dynamic_cast<TarveloApplication*> (juce::JUCEApplicationBase::getInstance()))
        {
            self->splashWindow.reset();
            if (self->preparedMain != nullptr)
                self->mainWindow = std::make_unique<TarveloWindow> (std::move (self->preparedMain));
            else
                self->showMainWindow (launchFile);
            tellUnopenedLaunchFile (self->mainWindow.get(), launchNotice);
        }
    });
}

int TarveloApplication::splashTimeMs()
{
    const auto asked = juce::SystemStats::getEnvironmentVariable ("TARVELO_SPLASH_MS", {}).trim();
    if (asked.isEmpty() || ! asked.containsOnly ("0123456789") || asked.length() > 5)
        return splashDurationMs;
    return juce::jlimit (0, splashDurationMs, asked.getIntValue());
}

bool TarveloApplication::handOverToRunningInstance (const juce::StringArray& arguments)
{
    instanceChannel = std::make_unique<platform::SingleInstanceChannel> (app::appDataRoot());
    startInstanceListener();
    if (instanceChannel->isPrimary() || mayRunBesideAnotherInstance (arguments, app::appDataRoot()))
        return false;

    using Result = platform::SingleInstanceChannel::ForwardResult;
    switch (instanceChannel->forwardToPrimary (app::makeForwardedCommandLine (arguments), forwardTimeoutMs))
    {
        case Result::delivered:
            setApplicationReturnValue (0);
            break;
        case Result::noPrimary:
            // The running instance ended meanwhile: this one takes its place.
            startInstanceListener();
            return false;
        case Result::refused:
        case Result::unreachable:
            std::cerr << "Tarvelo is already running and did not take this launch ("
                      << instanceChannel->getLastError() << "); not starting a second instance." << std::endl;
            setApplicationReturnValue (1);
            break;
    }
    quit();
    return true;
}

void TarveloApplication::startInstanceListener()
{
    if (instanceChannel == nullptr || instanceChannel->isPrimary())
        return;
    instanceChannel->tryBecomePrimary ([] (const juce::String& commandLine)
    {
        juce::MessageManager::callAsync ([commandLine]
        {
            if (auto* self = dynamic_cast<TarveloApplication*> (juce::JUCEApplicationBase::getInstance()))
                self->anotherInstanceStarted (commandLine);
        });
    });
}

void TarveloApplication::showMainWindow (const juce::File& launchFile)
{
    mainWindow = std::make_unique<TarveloWindow> (launchFile);
}

void TarveloApplication::watchForDisplayLoss()
{
    // The window system opened its display for the first window and put in
    // its handler: ours goes in after it.
    platform::runBeforeDisplayConnectionLossExit ([]
    {
        auto* self = dynamic_cast<TarveloApplication*> (juce::JUCEApplicationBase::getInstance());
        if (self == nullptr)
            return;
        if (self->mainWindow != nullptr)
            if (auto* main = self->mainWindow->getMainComponent())
                main->getSetSession().saving.saveBeforeDisplayLoss();
        if (self->preparedMain != nullptr)
            self->preparedMain->getSetSession().saving.saveBeforeDisplayLoss();
    });
}

void TarveloApplication::shutdown()
{
    // The windows go from here on.
    platform::clearDisplayConnectionLossStep();
    // A launch from now on waits for this process to end and then starts on
    // its own, rather than being handed to an instance on its way out.
    if (instanceChannel != nullptr)
        instanceChannel->stopListening();
    splashWindow.reset();
    mainWindow.reset();
    preparedMain.reset();
    instanceChannel.reset();
    quitSignals.reset();
    // Work the closed windows started on threads of their own ends before
    // the process's statics go (a thread still starting then would crash
    // the exit); a scan that never returns is left after 5 s.
    platform::DetachedThreads::program().waitUntilIdle (5000);
}

void TarveloApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    const auto tokens = app::splitForwardedCommandLine (commandLine);
    const auto launchFile = app::findLaunchFileInArguments (tokens);
    if (launchFile == juce::File() && mainWindow != nullptr)
        tellUnopenedLaunchFile (mainWindow.get(), app::describeUnopenedLaunchFile (tokens));
    if (launchFile == juce::File() || mainWindow == nullptr)
        return; // nothing named, or still on the splash

    if (auto* main = mainWindow->getMainComponent())
    {
        mainWindow->toFront (true);
        main->handleLaunchFile (launchFile);
    }
}

void TarveloApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* main = mainWindow->getMainComponent())
            main->prepareForSystemQuit();
    if (preparedMain != nullptr)
        preparedMain->prepareForSystemQuit();
    quit();
}

} // namespace tarvelo
