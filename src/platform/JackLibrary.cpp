#include "platform/JackLibrary.h"

#include <dlfcn.h>

namespace tarvelo::platform
{
namespace
{
template <typename Function>
void lookUp (void* handle, Function& function, const char* name)
{
    function = reinterpret_cast<Function> (::dlsym (handle, name));
}

JackLibrary load()
{
    JackLibrary lib;
    void* handle = ::dlopen ("libjack.so.0", RTLD_LAZY);
    if (handle == nullptr)
        handle = ::dlopen ("libjack.so", RTLD_LAZY);
    if (handle == nullptr)
        return lib;

    lookUp (handle, lib.clientOpen, "jack_client_open");
    lookUp (handle, lib.clientClose, "jack_client_close");
    lookUp (handle, lib.getClientName, "jack_get_client_name");
    lookUp (handle, lib.activate, "jack_activate");
    lookUp (handle, lib.deactivate, "jack_deactivate");
    lookUp (handle, lib.getBufferSize, "jack_get_buffer_size");
    lookUp (handle, lib.getSampleRate, "jack_get_sample_rate");
    lookUp (handle, lib.onInfoShutdown, "jack_on_info_shutdown");
    lookUp (handle, lib.getUuidForClientName, "jack_get_uuid_for_client_name");
    lookUp (handle, lib.setProcessCallback, "jack_set_process_callback");
    lookUp (handle, lib.setPortConnectCallback, "jack_set_port_connect_callback");
    lookUp (handle, lib.setPortRegistrationCallback, "jack_set_port_registration_callback");
    lookUp (handle, lib.setXrunCallback, "jack_set_xrun_callback");
    lookUp (handle, lib.portRegister, "jack_port_register");
    lookUp (handle, lib.portGetBuffer, "jack_port_get_buffer");
    lookUp (handle, lib.portName, "jack_port_name");
    lookUp (handle, lib.portConnected, "jack_port_connected");
    lookUp (handle, lib.portGetLatencyRange, "jack_port_get_latency_range");
    lookUp (handle, lib.getPorts, "jack_get_ports");
    lookUp (handle, lib.connect, "jack_connect");
    lookUp (handle, lib.freeMemory, "jack_free");
    lookUp (handle, lib.clientThreadId, "jack_client_thread_id");
    lookUp (handle, lib.midiGetEventCount, "jack_midi_get_event_count");
    lookUp (handle, lib.midiEventGet, "jack_midi_event_get");
    lookUp (handle, lib.portByName, "jack_port_by_name");
    lookUp (handle, lib.portGetAliases, "jack_port_get_aliases");
    lookUp (handle, lib.portNameSize, "jack_port_name_size");
    lookUp (handle, lib.portUnregister, "jack_port_unregister");
    lookUp (handle, lib.disconnect, "jack_disconnect");
    lookUp (handle, lib.midiClearBuffer, "jack_midi_clear_buffer");
    lookUp (handle, lib.midiEventWrite, "jack_midi_event_write");
    lookUp (handle, lib.portType, "jack_port_type");
    lookUp (handle, lib.portFlags, "jack_port_flags");

    decltype (&::jack_set_thread_creator) setThreadCreator = nullptr;
    lookUp (handle, setThreadCreator, "jack_set_thread_creator");
    if (setThreadCreator != nullptr)
        setThreadCreator (&createJackThreadOnceItRuns);

    decltype (&::jack_set_error_function) setError = nullptr;
    decltype (&::jack_set_info_function) setInfo = nullptr;
    lookUp (handle, setError, "jack_set_error_function");
    lookUp (handle, setInfo, "jack_set_info_function");
    if (setError != nullptr)
        setError ([] (const char*) {});
    if (setInfo != nullptr)
        setInfo ([] (const char*) {});
    return lib;
}
} // namespace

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
    static const JackLibrary library = load();
    return library;
}

} // namespace tarvelo::platform
