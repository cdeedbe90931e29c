#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo::platform
{

// One MIDI source the program can listen to.
struct MidiInputSource
{
    juce::String identifier; // stable while the source exists ("jack:" + port name)
    juce::String name;       // what the operator sees and switches off
};

// What a scan found: the sources now, and the sources whose open input was
// lost since the last scan (its server went): they are closed already and
// must be opened again to be heard.
struct MidiInputScan
{
    std::vector<MidiInputSource> available;
    std::vector<juce::String> dropped;
};

// The operating system's MIDI inputs as the router sees them. Scans, opens
// and closes run on the message thread; a receiver is called on the layer's
// delivery thread, one message at a time, never after closeInput() of its
// source returned.
class MidiInputs
{
public:
    using Receiver = std::function<void (const juce::MidiMessage&)>;

    virtual ~MidiInputs() = default;

    // The available sources; also where a lost connection is noticed,
    // closed and tried again.
    virtual MidiInputScan scan() = 0;
    // Starts listening to a source; false when it could not be opened (the
    // source then stays silent until closed and opened again).
    virtual bool openInput (const juce::String& identifier, Receiver receiver) = 0;
    virtual void closeInput (const juce::String& identifier) = 0;
};

// The Linux inputs: other JACK clients' MIDI output ports on the audio
// device's server. `clientName` names our JACK client; every port of a client
// whose name starts with "Tarvelo" (any instance of this program) is left out.
// The client opens (and, once lost, opens again) at a scan only while
// `serverInUse` answers true: the audio device plays through JACK.
std::unique_ptr<MidiInputs> makeJackMidiInputs (const juce::String& clientName,
                                                std::function<bool()> serverInUse = [] { return true; });

// The inputs over the ALSA sequencer: every other client's readable port
// ("alsa:" + client + ":" + port), through one client of ours named
// `clientName`, whatever the audio device. Null when no sequencer can be
// opened (none on a machine without /dev/snd/seq); `whyNot` then gets the
// system's reason.
std::unique_ptr<MidiInputs> makeAlsaSeqMidiInputs (const juce::String& clientName, juce::String* whyNot = nullptr);

// The program's inputs: the ALSA sequencer where there is one, else JACK
// MIDI while `jackServerInUse` answers true (see makeJackMidiInputs). One
// layer only, so that a controller bridged from one to the other is never
// heard twice. The log says which, and why the sequencer could not be had.
std::unique_ptr<MidiInputs> makeLinuxMidiInputs (const juce::String& clientName, std::function<bool()> jackServerInUse);

// True for a MIDI client name of this program (every instance, every
// client), on JACK and on the ALSA sequencer.
bool isOwnJackClientName (const juce::String& clientName);

} // namespace tarvelo::platform
