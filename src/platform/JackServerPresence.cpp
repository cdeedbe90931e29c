#include "platform/JackServerPresence.h"

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
juce::String defaultServerName()
{
    const char* name = std::getenv ("JACK_DEFAULT_SERVER");
    return name != nullptr && *name != 0 ? juce::String::fromUTF8 (name) : juce::String ("default");
}

bool isSocket (const juce::String& path)
{
    struct stat st {};
    return ::stat (path.toRawUTF8(), &st) == 0 && S_ISSOCK (st.st_mode);
}

bool isFolder (const juce::String& path)
{
    struct stat st {};
    return ::stat (path.toRawUTF8(), &st) == 0 && S_ISDIR (st.st_mode);
}

// True when the libjack that holds the symbol is JACK's own (1 or 2), whose
// servers listen in /dev/shm; false for another implementation or when the
// library cannot be told.
bool isJacksOwnLibrary (const void* symbol)
{
    Dl_info info {};
    if (symbol == nullptr || ::dladdr (symbol, &info) == 0 || info.dli_fname == nullptr)
        return false;
    const auto path = juce::File (juce::String::fromUTF8 (info.dli_fname)).getLinkedTarget().getFullPathName();
    return ! path.containsIgnoreCase ("pipewire");
}
} // namespace

juce::String jack2ServerSocketPath (const juce::String& serverName, int uid, bool promiscuous)
{
    const auto name = serverName.replaceCharacter ('/', '_').replaceCharacter ('\\', '_');
    return "/dev/shm/jack_" + name + (promiscuous ? juce::String() : "_" + juce::String (uid)) + "_0";
}

namespace
{
struct ServerEntries
{
    juce::String socketPath, jack1Folder;
};

ServerEntries serverEntries()
{
    const auto server = defaultServerName();
    const int uid = (int) ::getuid();
    const bool promiscuous = std::getenv ("JACK_PROMISCUOUS_SERVER") != nullptr;
    return { jack2ServerSocketPath (server, uid, promiscuous), "/dev/shm/jack-" + juce::String (uid) };
}
} // namespace

JackServerSighting jackServerSighting (const void* symbolOfTheLoadedLibjack)
{
    if (! isJacksOwnLibrary (symbolOfTheLoadedLibjack))
        return JackServerSighting::cannotTell;
    const auto entries = serverEntries();
    if (isFolder (entries.jack1Folder))
        return JackServerSighting::cannotTell;
    return isSocket (entries.socketPath) ? JackServerSighting::present : JackServerSighting::absent;
}

juce::StringArray jackServerEntryNames()
{
    const auto entries = serverEntries();
    return { entries.socketPath.fromLastOccurrenceOf ("/", false, false),
             entries.jack1Folder.fromLastOccurrenceOf ("/", false, false) };
}

bool jackServerMayBeRunning (const void* symbolOfTheLoadedLibjack)
{
    if (! isJacksOwnLibrary (symbolOfTheLoadedLibjack))
        return true;
    const auto entries = serverEntries();
    return isSocket (entries.socketPath) || isFolder (entries.jack1Folder + "/" + defaultServerName());
}

} // namespace tarvelo::platform
