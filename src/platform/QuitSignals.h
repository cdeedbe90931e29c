#pragma once

#include <functional>
#include <memory>

namespace tarvelo::platform
{

// Turns the signals by which the system or a terminal asks a process to end
// (SIGTERM, SIGHUP, SIGINT) into a call on the message thread, so the
// program can run its whole shutdown instead of dying mid-flight. The signal
// handler only writes the signal number into a pipe (async-signal-safe); the
// read end is watched by JUCE's Linux event loop, which calls onSignal on
// the message thread with the signal number.
//
// One object per process. Build it on the message thread once the
// MessageManager exists; its destructor puts the earlier handlers back.
class QuitSignalBridge final
{
public:
    using Handler = std::function<void (int signalNumber)>;

    explicit QuitSignalBridge (Handler onSignal);
    ~QuitSignalBridge();

    QuitSignalBridge (const QuitSignalBridge&) = delete;
    QuitSignalBridge& operator= (const QuitSignalBridge&) = delete;

    // False when the pipe could not be made (the signals then keep their
    // earlier handling).
    bool isActive() const noexcept { return active; }

    // The signals handled, in the order they are installed.
    static constexpr int handledSignals[] = { 15 /* SIGTERM */, 1 /* SIGHUP */, 2 /* SIGINT */ };

private:
    void drain();

    Handler handler;
    int readFd = -1;
    int writeFd = -1;
    bool active = false;
    struct SavedActions;
    std::unique_ptr<SavedActions> saved;
};

} // namespace tarvelo::platform
