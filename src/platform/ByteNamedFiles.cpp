#include "platform/ByteNamedFiles.h"

#include "platform/CommandLineArguments.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarvelo::platform
{
namespace
{
bool existsAt (const std::string& bytes)
{
    struct stat info {};
    return ::lstat (bytes.c_str(), &info) == 0;
}

// The entry of folder `folderBytes` whose name the framework reads as
// `name`; empty when none or more than one does.
std::string entryReadAs (const std::string& folderBytes, const juce::String& name)
{
    auto* folder = ::opendir (folderBytes.empty() ? "/" : folderBytes.c_str());
    if (folder == nullptr)
        return {};
    std::vector<std::string> matches;
    while (auto* entry = ::readdir (folder))
    {
        const std::string bytes (entry->d_name);
        if (bytes == "." || bytes == ".." || isValidUtf8 (bytes))
            continue;
        // As a folder listing reads it, and as a dropped URI's bytes are.
        const juce::String listed (juce::CharPointer_UTF8 (entry->d_name));
        const auto decoded = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        if (listed == name || decoded == name)
            matches.push_back (bytes);
    }
    ::closedir (folder);
    return matches.size() == 1 ? matches.front() : std::string();
}
} // namespace

juce::File reachableFile (const juce::File& file, const juce::File& aliasFolder)
{
    const auto path = file.getFullPathName();
    if (! path.startsWithChar ('/'))
        return file;
    if (file.exists())
    {
        // The framework may keep a name's bytes as they were: such a text
        // still names the file, yet other parts (the decoder, the library's
        // records) cannot carry it. The link serves them all.
        const std::string asBytes (path.toRawUTF8());
        if (isValidUtf8 (asBytes))
            return file;
        return aliasFolder == juce::File() ? juce::File() : utf8PathFor (asBytes, aliasFolder);
    }
    if (aliasFolder == juce::File())
        return {};

    std::string bytes;
    for (const auto& part : juce::StringArray::fromTokens (path.substring (1), "/", ""))
    {
        if (part.isEmpty())
            continue;
        const auto asText = bytes + "/" + part.toStdString();
        if (existsAt (asText))
        {
            bytes = asText;
            continue;
        }
        const auto found = entryReadAs (bytes, part);
        if (found.empty())
            return {};
        bytes += "/" + found;
    }
    if (bytes.empty() || isValidUtf8 (bytes))
        return {};
    return utf8PathFor (bytes, aliasFolder);
}

juce::StringArray reachablePaths (const juce::StringArray& paths, const juce::File& aliasFolder)
{
    juce::StringArray result;
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
        {
            result.add (path);
            continue;
        }
        const auto reached = reachableFile (juce::File (path), aliasFolder);
        result.add (reached != juce::File() ? reached.getFullPathName() : path);
    }
    return result;
}

juce::File folderHolding (const juce::File& file)
{
    const auto parent = file.getParentDirectory();
    char target[4096];
    const auto length = ::readlink (file.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
    if (length <= 0)
        return parent;
    std::string bytes (target, (size_t) length);
    if (isValidUtf8 (bytes))
        return parent; // a link of the operator's own, shown where it is
    if (bytes.front() != '/')
        bytes = parent.getFullPathName().toStdString() + "/" + bytes;
    const auto slash = bytes.find_last_of ('/');
    const auto folder = bytes.substr (0, std::max<size_t> (slash, 1));
    if (! isValidUtf8 (folder))
        return parent;
    return juce::File (juce::String::fromUTF8 (folder.data(), (int) folder.size()));
}

} // namespace tarvelo::platform
