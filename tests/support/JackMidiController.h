#pragma once

#include "support/JackServer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelo::test
{

// A MIDI controller for tests: a JACK client of the test with one MIDI
// output port ("midi_out"), which writes the queued events in its next
// process cycles in which the port is connected, one event per cycle; with
// `withInput`, also a MIDI input port ("midi_in", its lights) that keeps
// every message it receives.
class JackMidiController final
{
public:
    explicit JackMidiController (const std::string& clientName, bool withInput = false);
    ~JackMidiController();

    bool isOpen() const noexcept { return client != nullptr; }
    std::string clientName() const;
    std::string outputPortName() const; // "client:midi_out"

    // Queues raw bytes as one JACK MIDI event.
    void send (std::vector<std::uint8_t> bytes);
    void sendNoteOn (int note, int channel, int velocity = 100) { send ({ (std::uint8_t) (0x90 | ((channel - 1) & 15)), (std::uint8_t) note, (std::uint8_t) velocity }); }
    void sendNoteOff (int note, int channel) { send ({ (std::uint8_t) (0x80 | ((channel - 1) & 15)), (std::uint8_t) note, 0 }); }
    void sendController (int number, int value, int channel) { send ({ (std::uint8_t) (0xB0 | ((channel - 1) & 15)), (std::uint8_t) number, (std::uint8_t) value }); }
    // Events written to the port so far.
    int sentCount() const noexcept { return sent.load(); }

    std::string inputPortName() const; // "client:midi_in", empty without one

    // The controller unplugged: its ports go from the server (the client
    // stays open, with no ports). Nothing is sent or received after it.
    void unregisterPorts();
    // Every link from "midi_out" undone, as a patchbay undoes it; the
    // number of links it had, -1 when it could not.
    int disconnectOutput();
    // How many ports "midi_out" is linked to now.
    int outputConnectionCount() const;
    // Every message received on "midi_in" so far, in order.
    std::vector<std::vector<std::uint8_t>> received();

private:
    static int processCallback (unsigned int nframes, void* arg);
    void process (unsigned int nframes);

    void* client = nullptr;
    JackCloseHold closeHold;
    std::atomic<void*> port { nullptr };
    std::atomic<void*> inPort { nullptr };
    std::mutex receivedMutex;
    std::vector<std::vector<std::uint8_t>> receivedMessages;
    std::mutex queueMutex;
    std::deque<std::vector<std::uint8_t>> queue;
    std::atomic<int> sent { 0 };
};

} // namespace tarvelo::test
