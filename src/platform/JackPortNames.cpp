#include "platform/JackPortNames.h"

#include "platform/JackLibrary.h"

#include <vector>

namespace tarvelo::platform
{

juce::StringArray jackPortNames (jack_client_t* client, const char* typePattern, unsigned long flags)
{
    const auto& jack = JackLibrary::get();
    juce::StringArray names;
    if (jack.getPorts == nullptr)
        return names;
    if (const char** ports = jack.getPorts (client, nullptr, typePattern, flags))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
            names.add (juce::String::fromUTF8 (ports[i]));
        jack.freeMemory (ports);
    }
    return names;
}

juce::String jackPortDisplayName (jack_client_t* client, const juce::String& fullName)
{
    const auto& jack = JackLibrary::get();
    if (jack.portByName != nullptr && jack.portGetAliases != nullptr && jack.portNameSize != nullptr)
        if (auto* port = jack.portByName (client, fullName.toRawUTF8()))
        {
            const auto size = (size_t) jack.portNameSize();
            std::vector<char> first (size + 1, 0), second (size + 1, 0);
            char* aliases[2] = { first.data(), second.data() };
            if (jack.portGetAliases (port, aliases) > 0 && first[0] != 0)
                return juce::String::fromUTF8 (first.data());
        }
    return fullName;
}

} // namespace tarvelo::platform
