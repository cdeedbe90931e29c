/*
 * Turns arguments given as raw bytes into text the framework can hold. Valid UTF-8 is converted
 * directly; other bytes are made absolute, hashed and given a symbolic link, whose path takes the
 * argument's place. When no link can be made, the argument is kept as text with its bad bytes
 * replaced. The links stay on disk after the call, so a later call with the same path finds and
 * reuses them.
 */
#include "platform/CommandLineArguments.h"

#include <cerrno>
#include <climits>
#include <cstdint>

#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
// Length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
size_t validSequenceAt (const std::string& s, size_t i)
{
    const auto byte = [&] (size_t k) { return (unsigned char) s[k]; };
    const auto c = byte (i);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
    if (c >= 0xc2 && c <= 0xdf)
    {
        length = 2;
        code = c & 0x1f;
    }
    else if (c >= 0xe0 && c <= 0xef)
    {
        length = 3;
        code = c & 0x0f;
    }
    else if (c >= 0xf0 && c <= 0xf4)
    {
        length = 4;
        code = c & 0x07;
    }
    else
        return 0;
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
    {
        if ((byte (i + k) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte (i + k) & 0x3f);
    }
    // The lead byte alone does not rule out every bad value: E0 80 80 decodes to 0, which needs no
    // three bytes, and ED A0 80 decodes to 0xD800, a surrogate.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
        return 0;
    return length;
}

std::string currentFolderBytes()
{
    char buffer[PATH_MAX];
    if (::getcwd (buffer, sizeof (buffer)) == nullptr)
        return {};
    return buffer;
}

// The bytes with every byte outside a valid sequence replaced by "_".
std::string replaceInvalidBytes (const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();)
    {
        if (const auto n = validSequenceAt (s, i); n > 0)
        {
            out.append (s, i, n);
            i += n;
        }
        else
        {
            out += '_';
            // Only one byte is skipped, so a valid sequence right after a bad byte survives: "a",
            // FF, "b" gives "a_b".
            ++i;
        }
    }
    return out;
}

std::uint64_t fnv1a (const std::string& s)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto c : s)
    {
        hash ^= (unsigned char) c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}
} // namespace

bool isValidUtf8 (const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto n = validSequenceAt (bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

juce::File utf8PathFor (const std::string& pathBytes, const juce::File& aliasFolder)
{
    if (pathBytes.empty())
        return {};
    auto absolute = pathBytes;
    if (absolute.front() != '/')
    {
        const auto cwd = currentFolderBytes();
        if (cwd.empty())
            return {};
        absolute = cwd + "/" + absolute;
    }
    if (isValidUtf8 (absolute))
        return juce::File (juce::String::fromUTF8 (absolute.data(), (int) absolute.size()));

    const auto slash = absolute.find_last_of ('/');
    const auto cleaned = replaceInvalidBytes (absolute.substr (slash + 1));
    // The bad byte may sit in a folder part while the last part is empty, "." or "..". Such a name
    // would mean the hash folder itself or its parent, so the link is called "_" instead.
    const std::string name = cleaned.empty() || cleaned == "." || cleaned == ".." ? std::string (1, '_') : cleaned;
    // The hash covers the whole absolute path, so files of the same name in different folders get
    // links in separate folders. Padding keeps the folder name at 16 digits.
    const auto folder = aliasFolder.getChildFile (juce::String::toHexString ((juce::int64) fnv1a (absolute)).paddedLeft ('0', 16));
    if (! folder.createDirectory())
        return {};
    const auto link = folder.getChildFile (juce::String::fromUTF8 (name.data(), (int) name.size()));
    const auto* linkPath = link.getFullPathName().toRawUTF8();

    // An old link of that name pointing elsewhere (another file that hashed
    // alike) is replaced; one pointing here is kept.
    char existing[PATH_MAX];
    const auto length = ::readlink (linkPath, existing, sizeof (existing) - 1);
    if (length >= 0 && std::string (existing, (size_t) length) == absolute)
        return link;
    ::unlink (linkPath);
    if (::symlink (absolute.c_str(), linkPath) != 0)
        return {};
    return link;
}

juce::StringArray commandLineArgumentsAsText (int argc, const char* const* argv, const juce::File& aliasFolder)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc && argv != nullptr; ++i)
    {
        if (argv[i] == nullptr)
            continue;
        const std::string bytes (argv[i]);
        if (isValidUtf8 (bytes))
        {
            arguments.add (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
            continue;
        }
        const auto alias = utf8PathFor (bytes, aliasFolder);
        // Not a path that could be linked: its valid parts, so that the rest
        // of the line still reads.
        const auto text = alias != juce::File() ? alias.getFullPathName().toStdString() : replaceInvalidBytes (bytes);
        arguments.add (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }
    return arguments;
}

} // namespace tarvelo::platform
