/*
 * Sorts the server's ports by the client name before their colon, and makes and links a device's
 * own ports. The listing functions filter what jackPortNames returns, leaving out names in a
 * process-wide, mutex-guarded set when looking for other clients. Registration and connection go
 * through JackClientLock::callOnClient, collect their outcome in shared storage and copy it to the
 * caller only when the call was answered in time.
 */
#include "platform/JackDevicePorts.h"

#include "platform/JackAudioDevice.h"
#include "platform/JackLibrary.h"
#include "platform/JackPortNames.h"

#include <memory>
#include <mutex>
#include <set>

namespace tarvelo::platform
{
namespace
{
// The names of the clients our own devices hold in this process (any
// device manager's), kept out of the device lists. Scans may run on other
// threads than the message thread (the auxiliary device list poller).
struct OwnClients
{
    void add (const juce::String& name)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // A set, not a count: a name added twice is gone after one remove.
        names.insert (name);
    }
    void remove (const juce::String& name)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        names.erase (name);
    }
    bool contains (const juce::String& name) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return names.count (name) > 0;
    }

    mutable std::mutex mutex;
    std::set<juce::String> names;
};

OwnClients& ownClients()
{
    static OwnClients clients;
    return clients;
}
} // namespace

void addOwnJackClient (const juce::String& name)
{
    ownClients().add (name);
}

void removeOwnJackClient (const juce::String& name)
{
    ownClients().remove (name);
}

juce::StringArray otherJackClientsWithPorts (jack_client_t* client, unsigned long flags)
{
    juce::StringArray owners;
    // The set's mutex is taken anew for each port, so a name added during the scan affects only
    // the ports still to come. "system:playback_1" and "system:playback_2" give one "system".
    for (const auto& port : jackPortNames (client, nullptr, flags))
        if (const auto owner = clientOfJackPort (port); ! ownClients().contains (owner))
            owners.addIfNotAlreadyThere (owner);
    return owners;
}


juce::String clientOfJackPort (const juce::String& portName)
{
    // Cuts at the first colon: "a:b:c" gives "a", and a name without a colon comes back whole.
    return portName.upToFirstOccurrenceOf (":", false, false);
}

juce::StringArray portsOfJackClient (jack_client_t* client, const juce::String& clientName, unsigned long flags)
{
    juce::StringArray result;
    for (const auto& port : jackPortNames (client, nullptr, flags))
        if (clientOfJackPort (port) == clientName)
            result.add (port);
    return result;
}

bool registerJackPorts (JackClientLock& lock, KeptJackClient& kept, const std::vector<std::string>& names,
                        unsigned long flags, std::vector<jack_port_t*>& registered)
{
    // Shared with the call: one given up on may still fill it later.
    const auto made = std::make_shared<std::vector<jack_port_t*>>();
    if (! lock.callOnClient (kept, [made, names, flags] (jack_client_t* c)
        {
            for (const auto& name : names)
            {
                auto* port = JackLibrary::get().portRegister (c, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
                // A refusal still returns true: with three names and the second refused,
                // `registered` holds one port, so compare its size with that of `names`.
                if (port == nullptr)
                    break;
                made->push_back (port);
            }
        }))
        return false;
    registered = *made;
    return true;
}

bool connectJackPorts (JackClientLock& lock, KeptJackClient& kept, const std::vector<JackPortLink>& links,
                       std::vector<int>& results)
{
    // Sized up front so that each result lands at its link's index; a failed link does not stop
    // the later ones.
    const auto outcomes = std::make_shared<std::vector<int>> (links.size(), -1);
    if (! lock.callOnClient (kept, [outcomes, links] (jack_client_t* c)
        {
            for (size_t i = 0; i < links.size(); ++i)
                (*outcomes)[i] = JackLibrary::get().connect (c, links[i].from.c_str(), links[i].to.c_str());
        }))
        return false;
    results = *outcomes;
    return true;
}

} // namespace tarvelo::platform
