#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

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

} // namespace tarvelo::platform
