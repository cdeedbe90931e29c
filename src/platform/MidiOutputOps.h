#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>

namespace tarvelo::platform
{

// The identifier of a MIDI port: UTF-16LE text of 1 to 511 code units in a
// fixed record. An invalid id (length 0, odd or above 1022 bytes) equals
// nothing, not even another invalid id.
struct MidiEndpointId
{
    static constexpr int maxUnits = 511;

    std::uint16_t byteLength = 0;
    std::array<std::uint8_t, 1024> bytes {};

    bool isValid() const noexcept { return (byteLength & 1) == 0 && byteLength >= 2 && byteLength <= 1022; }
    // Clears the record, then copies `count` code units; false (and left
    // empty) for a missing text or a count outside 1..511.
    bool set (const char16_t* units, int count) noexcept;
    bool setText (const juce::String& text);
    juce::String toString() const;
    void clear() noexcept { *this = {}; }

    bool operator== (const MidiEndpointId& other) const noexcept;
    bool operator!= (const MidiEndpointId& other) const noexcept { return ! (*this == other); }
};

// 16 lower-case hex digits: the 64-bit FNV-1a hash of the id's bytes (none
// for an invalid id). Names the claim and the port in the log.
juce::String midiEndpointKey (const MidiEndpointId& id);
// "Tarvelo-MidiOut-" + key; empty for an invalid id.
juce::String midiOutputMutexName (const MidiEndpointId& id);

// The claim of one MIDI output across every process of this user: an
// advisory lock on a per-user file named after the output. Not re-entrant:
// a second claim of the same output in this process is busy too. Taken and
// given back on one thread (the feedback worker's). A claim still held when
// it is destroyed keeps its descriptor open (and so the lock) until the
// process ends, like an owned mutex that was never released.
class MidiOutputClaim final
{
public:
    enum Result { acquired = 0, busy = 1, error = 2 };

    // The lock files go into `folder` (created when missing); by default the
    // application-data root.
    MidiOutputClaim();
    explicit MidiOutputClaim (juce::File folder);
    ~MidiOutputClaim();

    int tryAcquire (const MidiEndpointId& id);
    bool release();
    bool isHeld() const noexcept { return held; }

private:
    juce::File folder;
    int descriptor = -1;
    std::uint64_t ownerThread = 0;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputClaim)
};

// 16 bytes that all ports of one JACK client share (its "device"), hashed
// from the client name; never all zero.
std::array<std::uint8_t, 16> jackClientContainerId (const juce::String& clientName);

// One output port found by an enumeration.
struct MidiPortInfo
{
    MidiEndpointId id;
    bool idValid = false;
    std::array<std::uint8_t, 16> containerId {};
    bool hasContainerId = false;
    std::uint16_t nameLength = 0; // code units, at most 255
    std::array<char16_t, 256> name {};

    // The name as UTF-16, cut after 255 code units.
    void setName (const juce::String& text);
};

// The small synchronous steps the MIDI output transport takes against the
// operating system's MIDI output layer: enumerate output ports, watch them
// change, open one, send three-byte messages, close it. Each step answers
// with a plain value and never throws. Called on the feedback worker's
// thread only (the watcher's callback comes from the layer's own thread).
class IWinRtOps
{
public:
    enum CreateResult { started = 0, failed = 1, failedStopRequired = 2 };
    // Asynchronous states.
    enum AsyncState { noOperation = 0, running = 1, completed = 2, failedState = 3, cancelled = 4, deviceGone = 5 };
    // outputSend results.
    enum SendResult { sent = 0, sendDeviceGone = 1, sendFailed = 2, sendNoPort = 3 };
    // outputClose results.
    enum CloseResult { closed = 0, closeFailed = 1, closeNoPort = 2 };

    using WatcherCallback = void (*) (void* context);

    virtual ~IWinRtOps() = default;
    virtual bool apartmentInit() = 0;
    virtual void apartmentUninit() = 0;
    virtual CreateResult watcherCreateAndStart (int slot, WatcherCallback callback, void* context) = 0;
    virtual bool watcherIsRunning (int slot) = 0;
    virtual void watcherStop (int slot) = 0;
    virtual bool watcherWaitStopped (int slot, int timeoutMs) = 0;
    virtual bool watcherRelease (int slot) = 0;
    virtual bool enumerationStart() = 0;
    virtual int enumerationStatus() = 0;
    virtual std::uint32_t enumerationCount() = 0;
    virtual bool enumerationSucceeded() = 0;
    virtual bool enumerationEntry (std::uint32_t index, MidiPortInfo& info) = 0;
    virtual void enumerationRelease() = 0;
    virtual bool outputOpenStart (const MidiEndpointId& id) = 0;
    virtual int outputOpenStatus() = 0;
    virtual bool outputOpenTake() = 0;
    virtual void outputOpenDiscard() = 0;
    virtual bool outputIsOpen() = 0;
    virtual int outputSend (std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) = 0;
    virtual int outputClose() = 0;
    virtual void releaseAll() = 0;
};

// The JACK form: our own client (`clientName`, a Tarvelo name so that no
// input of ours listens to it) on the default server, without starting one.
// Output ports are other clients' MIDI input ports (never a Tarvelo
// client's); a port's id is its full JACK name, its container the hash of
// its client's name. The watcher is the port-registration callback; a send
// writes three bytes into a ring that the process callback drains into the
// one output port of ours, connected to the opened port alone.
std::unique_ptr<IWinRtOps> makeJackMidiOutputOps (const juce::String& clientName);

// The ALSA sequencer form: our own client (`clientName`) with one private
// output port. Output ports are other clients' writable ports (never a
// Tarvelo client's, nor "Midi Through"); a port's id is "alsa:<client>:
// <port>", its container the hash of its client's number. The watcher is
// the system's announcements of clients and ports coming and going. On a
// machine without a sequencer nothing opens (apartmentInit fails).
std::unique_ptr<IWinRtOps> makeAlsaSeqMidiOutputOps (const juce::String& clientName);

// The sequencer form where a sequencer opens, else the JACK form: the same
// layer the MIDI inputs use (makeLinuxMidiInputs).
std::unique_ptr<IWinRtOps> makeLinuxMidiOutputOps (const juce::String& clientName);

} // namespace tarvelo::platform
