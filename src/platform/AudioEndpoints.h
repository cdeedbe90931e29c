#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo::platform
{

// What happened to an audio output endpoint. On Linux the watcher reports
// endpoints appearing and disappearing; the other kinds exist in the record
// for systems that announce them.
enum AudioEndpointEventKind : std::int32_t
{
    endpointAdded = 0,
    endpointRemoved = 1,
    endpointStateChanged = 2,
    endpointDefaultChanged = 3,
    endpointPropertyChanged = 4,
};

struct AudioEndpointEvent
{
    std::int32_t kind = endpointAdded;
    juce::String endpointId;
    juce::String flow;    // default-device changes only
    juce::String role;    // default-device changes only
    juce::String detail;  // state changes only: "state=..."
    std::uint32_t state = 0;
};

// The state value of an endpoint that is present.
inline constexpr std::uint32_t endpointStateActive = 1;

// One audio output endpoint: a device of a sound card, or the JACK client
// that stands for a sound card's playback ports ("system" on most servers).
struct AudioEndpointInfo
{
    juce::String id;                    // stable key: "alsa:<card id>,<device>" or "jack:<client>"
    juce::String friendlyName;          // exactly the name JUCE's device type lists for it
    juce::String interfaceFriendlyName; // the card's own description, or the client name
    std::uint32_t state = endpointStateActive;
    bool isDefaultConsole = false;
    bool isDefaultMultimedia = false;
    bool isDefaultCommunications = false;
    juce::String backendName;           // JUCE's device type name: "ALSA" or "JACK"
};

// One PCM device as ALSA's name hints describe it.
struct AlsaPcmHint
{
    juce::String name;         // "front:CARD=PCH,DEV=0"
    juce::String description;  // may hold several lines
    juce::String ioid;         // "Input", "Output" or empty (both)
};

// The sound cards ALSA knows. The system one asks ALSA; tests give a fake.
class IAlsaCardSource
{
public:
    virtual ~IAlsaCardSource() = default;
    // The ids of the cards present now; cheap enough to poll.
    virtual juce::StringArray cardIds() = 0;
    // Every PCM name hint; read again only when the cards change.
    virtual std::vector<AlsaPcmHint> pcmHints() = 0;
};

// The JACK server this process reaches (JACK_DEFAULT_SERVER, as for JUCE).
class IJackClientSource
{
public:
    virtual ~IJackClientSource() = default;
    // The clients that own a physical playback port (an input port marked
    // physical: the server's own stand-in for a sound card), in port order;
    // nothing when no server answers. Other programs' clients are not
    // devices, however many ports they have.
    virtual std::optional<juce::StringArray> physicalPlaybackClients() = 0;
};

std::unique_ptr<IAlsaCardSource> makeSystemAlsaCardSource();
// Loads the JACK library when it is installed; without it no server answers.
std::unique_ptr<IJackClientSource> makeSystemJackClientSource();

// An output device of JUCE's "ALSA" device type and the hint it comes from.
struct AlsaOutputDevice
{
    juce::String name;
    juce::String hintName;
    juce::String description;
};

// The output devices JUCE's "ALSA" type lists for these hints, named as it
// names them (description lines joined with "; ", duplicates numbered),
// without the "default" and "pulse" entries it adds after opening them.
std::vector<AlsaOutputDevice> alsaOutputDevices (const std::vector<AlsaPcmHint>& hints);
// "alsa:<card id>,<device>" for a hint bound to a card ("hw:CARD=PCH,DEV=3"
// gives "alsa:PCH,3"; no DEV means device 0); empty for other hints.
juce::String alsaEndpointId (const juce::String& hintName);
// "jack:<client>".
juce::String jackEndpointId (const juce::String& clientName);

// The endpoints of the ALSA devices that belong to a card...
std::vector<AudioEndpointInfo> alsaEndpoints (const std::vector<AlsaPcmHint>& hints);
// ...and of the JACK clients that play to a sound card, named as the JACK
// device type lists them.
std::vector<AudioEndpointInfo> jackEndpoints (const juce::StringArray& clients);

// Every output endpoint: the ALSA devices that belong to a card, then the
// JACK clients that play to a sound card. Several ALSA devices of one card
// device (front, surround, hw...) share its id.
std::vector<AudioEndpointInfo> listAudioEndpoints (IAlsaCardSource& alsa, IJackClientSource& jack);
// The same from the system's sources. May take some milliseconds.
std::vector<AudioEndpointInfo> enumerateAudioEndpoints();

} // namespace tarvelo::platform
