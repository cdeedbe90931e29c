#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/thread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>

namespace tarvelo::platform
{

// libjack's entry points, loaded at run time (as JUCE loads it) so that the
// program runs where JACK is not installed. Loaded once per process, on
// first use, from any thread; libjack's own error and info printing is
// silenced at the same time (a look-up while no server runs would print its
// connection errors every time). Every pointer is null when the library or
// the function is missing.
struct JackLibrary
{
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_get_client_name) getClientName = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_get_buffer_size) getBufferSize = nullptr;
    decltype (&::jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&::jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype (&::jack_get_uuid_for_client_name) getUuidForClientName = nullptr;
    decltype (&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&::jack_set_port_connect_callback) setPortConnectCallback = nullptr;
    decltype (&::jack_set_port_registration_callback) setPortRegistrationCallback = nullptr;
    decltype (&::jack_set_xrun_callback) setXrunCallback = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&::jack_port_name) portName = nullptr;
    decltype (&::jack_port_connected) portConnected = nullptr;
    decltype (&::jack_port_get_latency_range) portGetLatencyRange = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_free) freeMemory = nullptr;
    decltype (&::jack_client_thread_id) clientThreadId = nullptr;
    // MIDI input (optional: checked by their user).
    decltype (&::jack_midi_get_event_count) midiGetEventCount = nullptr;
    decltype (&::jack_midi_event_get) midiEventGet = nullptr;
    decltype (&::jack_port_by_name) portByName = nullptr;
    decltype (&::jack_port_get_aliases) portGetAliases = nullptr;
    decltype (&::jack_port_name_size) portNameSize = nullptr;
    decltype (&::jack_port_unregister) portUnregister = nullptr;
    decltype (&::jack_disconnect) disconnect = nullptr;
    // MIDI output (optional: checked by their user).
    decltype (&::jack_midi_clear_buffer) midiClearBuffer = nullptr;
    decltype (&::jack_midi_event_write) midiEventWrite = nullptr;
    decltype (&::jack_port_type) portType = nullptr;
    decltype (&::jack_port_flags) portFlags = nullptr;

    // Everything a device and a port look-up need.
    bool loaded() const noexcept;

    static const JackLibrary& get();
};

// libjack starts each client's threads (its notification thread at the
// open, its process thread at the activation) and then gives the new thread
// about a second to run; past that it reports the open or activation failed
// ("Start thread error"), and a process thread left so starts later on its
// own (see JackClientLock::activate). On a busy machine a new thread may
// wait that long for its first turn. This creator, which JackLibrary gives
// libjack when it loads it, returns only once the new thread runs, so that
// libjack's second counts only the few steps that thread then takes.
namespace detail
{
struct JackThreadStart
{
    void* (*routine) (void*) = nullptr;
    void* arg = nullptr;
    std::atomic<bool> running { false };
};

inline void* runStartedJackThread (void* arg)
{
    auto* start = static_cast<JackThreadStart*> (arg);
    auto* const routine = start->routine;
    auto* const routineArg = start->arg;
    start->running.store (true); // the last look at `start`, which its creator then drops
    return routine (routineArg);
}
} // namespace detail

inline int createJackThreadOnceItRuns (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*),
                                       void* arg)
{
    detail::JackThreadStart start;
    start.routine = routine;
    start.arg = arg;
    const int result = ::pthread_create (thread, attributes, &detail::runStartedJackThread, &start);
    if (result == 0)
        while (! start.running.load())
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    return result;
}

// libjack ends a client's process thread with a cancel when the client is
// deactivated or closed, wherever that thread is: its server does not wait
// for the cycle's end, so on a busy machine the thread may still be in our
// callback. A cancel acting inside our code unwinds through frames that
// cannot be left that way (a noexcept function, a lock guard's cleanup), and
// that ends the whole process. A process callback of ours holds cancellation
// off from its first line and lets it act again only as it returns to
// libjack, so that a cancel asked for while it runs acts then. This narrows
// the window without closing it: a cancel signalled just before the callback
// began can still land inside it. The audio device, which closes its client
// far more often, parks its process thread before each deactivation
// instead. The callback calls both itself, from a frame that is not noexcept
// and holds no object with a destructor.
inline int holdOffJackThreadCancel()
{
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &previous);
    return previous;
}

inline void allowJackThreadCancel (int previous)
{
    pthread_setcancelstate (previous, nullptr);
}

} // namespace tarvelo::platform
