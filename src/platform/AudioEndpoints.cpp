/*
 * Turns raw ALSA hints and JACK client names into one endpoint list. ALSA hints are filtered and
 * named by alsaOutputDevices, then given card and device ids in alsaEndpoints, while each JACK
 * client maps straight to an entry. listAudioEndpoints puts the ALSA entries first.
 */
#include "platform/AudioEndpoints.h"

namespace tarvelo::platform
{
namespace
{
// The value of "KEY=" in a hint name such as "front:CARD=PCH,DEV=0".
juce::String hintField (const juce::String& hintName, const juce::String& key)
{
    // For "front:CARD=PCH,DEV=0" and key DEV the parts are CARD=PCH and DEV=0, giving 0. A name
    // without a colon gives an empty string.
    const auto args = hintName.fromFirstOccurrenceOf (":", false, false);
    for (const auto& part : juce::StringArray::fromTokens (args, ",", {}))
        if (part.startsWith (key + "="))
            return part.fromFirstOccurrenceOf ("=", false, false);
    return {};
}
} // namespace

std::vector<AlsaOutputDevice> alsaOutputDevices (const std::vector<AlsaPcmHint>& hints)
{
    std::vector<AlsaOutputDevice> devices;
    juce::StringArray names;
    for (const auto& hint : hints)
    {
        const auto& id = hint.name;
        // A bare "default" has no colon and passes this filter; alsaEndpoints drops it later
        // because it names no card.
        if (id.isEmpty() || id.startsWith ("default:") || id.startsWith ("sysdefault:") || id.startsWith ("plughw:")
            || id == "null")
            continue;
        if (hint.ioid == "Input" || id.startsWith ("dsnoop"))
            continue;
        auto name = hint.description.replace ("\n", "; ");
        if (name.isEmpty())
            name = id;
        devices.push_back ({ name, id, hint.description });
        names.add (name);
    }
    // Numbering needs the whole list and starts with the first duplicate: two entries "HDA" become
    // "HDA (1)" and "HDA (2)". names and devices grew together, so equal indexes match.
    names.appendNumbersToDuplicates (false, true);
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i].name = names[(int) i];
    return devices;
}

// The part before the colon is dropped, so front:CARD=PCH,DEV=0 and hw:CARD=PCH both give
// alsa:PCH,0, and several endpoints in one list can share an id.
juce::String alsaEndpointId (const juce::String& hintName)
{
    const auto card = hintField (hintName, "CARD");
    if (card.isEmpty())
        return {};
    const auto device = hintField (hintName, "DEV");
    return "alsa:" + card + "," + (device.isNotEmpty() ? device : juce::String ("0"));
}

juce::String jackEndpointId (const juce::String& clientName)
{
    return "jack:" + clientName;
}

std::vector<AudioEndpointInfo> alsaEndpoints (const std::vector<AlsaPcmHint>& hints)
{
    std::vector<AudioEndpointInfo> endpoints;
    for (const auto& device : alsaOutputDevices (hints))
    {
        const auto id = alsaEndpointId (device.hintName);
        if (id.isEmpty())
            continue;
        AudioEndpointInfo info;
        info.id = id;
        info.friendlyName = device.name;
        // A description without a line break is kept whole.
        info.interfaceFriendlyName = device.description.upToFirstOccurrenceOf ("\n", false, false);
        info.backendName = "ALSA";
        endpoints.push_back (info);
    }
    return endpoints;
}

std::vector<AudioEndpointInfo> jackEndpoints (const juce::StringArray& clients)
{
    std::vector<AudioEndpointInfo> endpoints;
    for (const auto& client : clients)
    {
        AudioEndpointInfo info;
        info.id = jackEndpointId (client);
        info.friendlyName = client;
        info.interfaceFriendlyName = client;
        info.backendName = "JACK";
        endpoints.push_back (info);
    }
    return endpoints;
}

std::vector<AudioEndpointInfo> listAudioEndpoints (IAlsaCardSource& alsa, IJackClientSource& jack)
{
    auto endpoints = alsaEndpoints (alsa.pcmHints());
    // No value here means no server was found, which leaves the ALSA entries alone in the list.
    if (const auto clients = jack.physicalPlaybackClients())
        for (auto& e : jackEndpoints (*clients))
            endpoints.push_back (std::move (e));
    return endpoints;
}

std::vector<AudioEndpointInfo> enumerateAudioEndpoints()
{
    const auto alsa = makeSystemAlsaCardSource();
    const auto jack = makeSystemJackClientSource();
    return listAudioEndpoints (*alsa, *jack);
}

} // namespace tarvelo::platform
