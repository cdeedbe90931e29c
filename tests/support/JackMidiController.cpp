#include "support/JackMidiController.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>

namespace tarvelo::test
{

JackMidiController::JackMidiController (const std::string& name, bool withInput)
{
    startJackThreadsInTime();
    jack_status_t status {};
    auto* c = jack_client_open (name.c_str(), JackNoStartServer, &status);
    if (c == nullptr)
        return;
    port = jack_port_register (c, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (withInput)
        inPort = jack_port_register (c, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (c, &JackMidiController::processCallback, this);
    // Closed with its notification thread held first (see JackCloseHold):
    // a close that cancels it elsewhere can leave libjack's lock held for
    // every later close of the test process.
    watchForClose (c, closeHold);
    if (port.load() == nullptr || (withInput && inPort.load() == nullptr) || jack_activate (c) != 0)
    {
        jack_client_close (c);
        return;
    }
    client = c;
}

JackMidiController::~JackMidiController()
{
    if (client != nullptr)
    {
        jack_deactivate ((jack_client_t*) client);
        unregisterPorts();
        closeQuietly (client, closeHold);
    }
}

void JackMidiController::unregisterPorts()
{
    if (client == nullptr)
        return;
    // Inactive while the ports go, so that no process cycle reads them.
    auto* c = (jack_client_t*) client;
    jack_deactivate (c);
    for (auto* p : { port.exchange (nullptr), inPort.exchange (nullptr) })
        if (p != nullptr)
            jack_port_unregister (c, (jack_port_t*) p);
    jack_activate (c);
}

int JackMidiController::disconnectOutput()
{
    auto* p = (jack_port_t*) port.load();
    if (client == nullptr || p == nullptr)
        return -1;
    const int links = jack_port_connected (p);
    return jack_port_disconnect ((jack_client_t*) client, p) == 0 ? links : -1;
}

int JackMidiController::outputConnectionCount() const
{
    auto* p = (jack_port_t*) port.load();
    return p != nullptr ? jack_port_connected (p) : 0;
}

std::string JackMidiController::clientName() const
{
    return client != nullptr ? jack_get_client_name ((jack_client_t*) client) : std::string();
}

std::string JackMidiController::outputPortName() const
{
    auto* p = port.load();
    return p != nullptr ? jack_port_name ((jack_port_t*) p) : std::string();
}

std::string JackMidiController::inputPortName() const
{
    auto* p = inPort.load();
    return p != nullptr ? jack_port_name ((jack_port_t*) p) : std::string();
}

std::vector<std::vector<std::uint8_t>> JackMidiController::received()
{
    std::lock_guard<std::mutex> g (receivedMutex);
    return receivedMessages;
}

void JackMidiController::send (std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> g (queueMutex);
    queue.push_back (std::move (bytes));
}

// libjack cancels this thread when the client closes, possibly while it is
// still in here: cancellation waits until it is back in libjack's frames.
int JackMidiController::processCallback (unsigned int nframes, void* arg)
{
    int cancelState = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &cancelState);
    static_cast<JackMidiController*> (arg)->process (nframes);
    pthread_setcancelstate (cancelState, nullptr);
    return 0;
}

void JackMidiController::process (unsigned int nframes)
{
    if (auto* input = inPort.load(); input != nullptr)
    {
        void* in = jack_port_get_buffer ((jack_port_t*) input, nframes);
        const auto count = jack_midi_get_event_count (in);
        if (count > 0)
        {
            // A test's list: the test thread only copies it.
            std::lock_guard<std::mutex> g (receivedMutex);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                jack_midi_event_t event {};
                if (jack_midi_event_get (&event, in, i) == 0)
                    receivedMessages.emplace_back (event.buffer, event.buffer + event.size);
            }
        }
    }
    auto* output = port.load();
    if (output == nullptr)
        return;
    void* buffer = jack_port_get_buffer ((jack_port_t*) output, nframes);
    jack_midi_clear_buffer (buffer);
    // A connection made a moment ago reaches the server's graph some cycles
    // later (more on a loaded machine); an event written before it would go
    // nowhere, so the queue waits until this cycle's graph has one.
    if (jack_port_connected ((jack_port_t*) output) <= 0)
        return;
    // A test's queue: never held long by the test thread.
    std::unique_lock<std::mutex> lock (queueMutex, std::try_to_lock);
    if (! lock.owns_lock() || queue.empty())
        return;
    const auto& event = queue.front();
    if (jack_midi_event_write (buffer, 0, event.data(), event.size()) == 0)
    {
        queue.pop_front();
        sent.fetch_add (1);
    }
}

} // namespace tarvelo::test
