#include "platform/ThreadNames.h"

#include <pthread.h>

namespace tarvelo::platform
{

juce::String shortThreadName (const juce::String& fullName)
{
    // Drop the common product prefix first, then cut to 15 bytes on a
    // character boundary.
    auto name = fullName.trim();
    for (auto prefix : { "Tarvelo-", "Tarvelo " })
        if (name.startsWith (prefix) && name.length() > (int) std::strlen (prefix))
            name = name.substring ((int) std::strlen (prefix));
    while (std::strlen (name.toRawUTF8()) > 15)
        name = name.dropLastCharacters (1);
    return name;
}

void setCurrentThreadOsName (const juce::String& fullName)
{
    ::pthread_setname_np (::pthread_self(), shortThreadName (fullName).toRawUTF8());
}

} // namespace tarvelo::platform
