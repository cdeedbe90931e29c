/*
 * Fills a table of function pointers from the JACK client library at run time, so nothing here
 * links against it. The first call to get() runs load(), which opens the library, looks up each
 * function by name and installs the process-wide hooks before any caller sees the table. After
 * that the table is const, so threads, including JACK's process callbacks, read it without a lock.
 * Callers test loaded() before they use the pointers it covers.
 */
#include "platform/JackLibrary.h"

#include "platform/LibrarySymbol.h"

#include <dlfcn.h>

namespace tarvelo::platform
{
namespace
{
// The handle is never closed, because the pointers in the returned table lead into the library and
// need it mapped as long as the process runs.
JackLibrary load()
{
    JackLibrary lib;
    void* handle = ::dlopen ("libjack.so.0", RTLD_LAZY);
    // The unversioned name is usually a link that only development packages install, so it is just
    // the fallback.
    if (handle == nullptr)
        handle = ::dlopen ("libjack.so", RTLD_LAZY);
    if (handle == nullptr)
        return lib;

    // The name strings are resolved at run time: the compiler cannot notice one that does not
    // match its member's type.
    lookUpSymbol (handle, lib.clientOpen, "jack_client_open");
    lookUpSymbol (handle, lib.clientClose, "jack_client_close");
    lookUpSymbol (handle, lib.getClientName, "jack_get_client_name");
    lookUpSymbol (handle, lib.activate, "jack_activate");
    lookUpSymbol (handle, lib.deactivate, "jack_deactivate");
    lookUpSymbol (handle, lib.getBufferSize, "jack_get_buffer_size");
    lookUpSymbol (handle, lib.getSampleRate, "jack_get_sample_rate");
    lookUpSymbol (handle, lib.onInfoShutdown, "jack_on_info_shutdown");
    lookUpSymbol (handle, lib.getUuidForClientName, "jack_get_uuid_for_client_name");
    lookUpSymbol (handle, lib.setProcessCallback, "jack_set_process_callback");
    lookUpSymbol (handle, lib.setPortConnectCallback, "jack_set_port_connect_callback");
    lookUpSymbol (handle, lib.setPortRegistrationCallback, "jack_set_port_registration_callback");
    lookUpSymbol (handle, lib.setXrunCallback, "jack_set_xrun_callback");
    lookUpSymbol (handle, lib.portRegister, "jack_port_register");
    lookUpSymbol (handle, lib.portGetBuffer, "jack_port_get_buffer");
    lookUpSymbol (handle, lib.portName, "jack_port_name");
    lookUpSymbol (handle, lib.portConnected, "jack_port_connected");
    lookUpSymbol (handle, lib.portGetLatencyRange, "jack_port_get_latency_range");
    lookUpSymbol (handle, lib.getPorts, "jack_get_ports");
    lookUpSymbol (handle, lib.connect, "jack_connect");
    lookUpSymbol (handle, lib.freeMemory, "jack_free");
    lookUpSymbol (handle, lib.clientThreadId, "jack_client_thread_id");
    lookUpSymbol (handle, lib.midiGetEventCount, "jack_midi_get_event_count");
    lookUpSymbol (handle, lib.midiEventGet, "jack_midi_event_get");
    lookUpSymbol (handle, lib.portByName, "jack_port_by_name");
    lookUpSymbol (handle, lib.portGetAliases, "jack_port_get_aliases");
    lookUpSymbol (handle, lib.portNameSize, "jack_port_name_size");
    lookUpSymbol (handle, lib.portUnregister, "jack_port_unregister");
    lookUpSymbol (handle, lib.disconnect, "jack_disconnect");
    lookUpSymbol (handle, lib.midiClearBuffer, "jack_midi_clear_buffer");
    lookUpSymbol (handle, lib.midiEventWrite, "jack_midi_event_write");
    lookUpSymbol (handle, lib.portType, "jack_port_type");
    lookUpSymbol (handle, lib.portFlags, "jack_port_flags");

    // Has to be in place before the first client opens, since libjack starts a thread during the
    // open.
    decltype (&::jack_set_thread_creator) setThreadCreator = nullptr;
    lookUpSymbol (handle, setThreadCreator, "jack_set_thread_creator");
    if (setThreadCreator != nullptr)
        setThreadCreator (&createJackThreadOnceItRuns);

    decltype (&::jack_set_error_function) setError = nullptr;
    decltype (&::jack_set_info_function) setInfo = nullptr;
    lookUpSymbol (handle, setError, "jack_set_error_function");
    lookUpSymbol (handle, setInfo, "jack_set_info_function");
    if (setError != nullptr)
        setError ([] (const char*) {});
    if (setInfo != nullptr)
        setInfo ([] (const char*) {});
    return lib;
}
} // namespace

// Optional functions are left out: without jack_midi_event_write this still returns true, and the
// MIDI output tests that pointer itself before opening a client.
bool JackLibrary::loaded() const noexcept
{
    return clientOpen != nullptr && clientClose != nullptr && getClientName != nullptr && activate != nullptr
        && deactivate != nullptr && getBufferSize != nullptr && getSampleRate != nullptr && onInfoShutdown != nullptr
        && setProcessCallback != nullptr && setPortConnectCallback != nullptr
        && setPortRegistrationCallback != nullptr && setXrunCallback != nullptr
        && portRegister != nullptr && portUnregister != nullptr && portGetBuffer != nullptr && portName != nullptr && portConnected != nullptr
        && getPorts != nullptr && connect != nullptr && freeMemory != nullptr;
}

const JackLibrary& JackLibrary::get()
{
    // Threads that arrive during the first call wait until load() has finished. A failed load is
    // kept too, so JACK installed later is found only after a restart.
    static const JackLibrary library = load();
    return library;
}

} // namespace tarvelo::platform
