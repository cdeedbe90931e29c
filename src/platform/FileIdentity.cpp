/*
 * Answers which file a path names, by device and inode where something exists and by a fully
 * resolved path where nothing does yet. The resolver lets the system handle what exists and
 * otherwise peels off the last name, resolves the rest and puts the name back, following dangling
 * links on the way.
 */
#include "platform/FileIdentity.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
// As many links as the kernel follows in one lookup before it gives up.
constexpr int maxLinkHops = 40;

std::string withoutTrailingSlashes (std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// "/a/b" gives "/a"; "/a" and "/" both give "/", so climbing stops at the root.
std::string parentOf (const std::string& p)
{
    const auto slash = p.rfind ('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return p.substr (0, slash);
}

std::string childOf (const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Sets `hops` past maxLinkHops when it meets a loop of links.
std::string resolve (std::string p, int& hops)
{
    char buffer[PATH_MAX];
    // realpath succeeds only when the whole path exists; below here some part is missing or cannot
    // be reached.
    if (::realpath (p.c_str(), buffer) != nullptr)
        return buffer;

    p = withoutTrailingSlashes (p);
    if (p == "/" || hops > maxLinkHops)
        return p;

    const auto parent = parentOf (p);
    const auto name = p.substr (p.rfind ('/') + 1);

    // A link that names nothing (yet): the file would be made where it points.
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and fail on a dangling one.
    if (::lstat (p.c_str(), &info) == 0 && S_ISLNK (info.st_mode))
    {
        const auto length = ::readlink (p.c_str(), buffer, sizeof (buffer) - 1);
        if (length <= 0)
            return p;
        ++hops;
        // readlink writes no terminating zero, so the length delimits the text.
        const std::string target (buffer, (std::size_t) length);
        // A relative target counts from the link's own folder: "/m/a" pointing to "b/c" continues
        // as "/m/b/c".
        return resolve (target.front() == '/' ? target : childOf (parent, target), hops);
    }

    if (name == "." || name.empty())
        return resolve (parent, hops);
    // The folder is resolved before the step up, as the kernel does it. If "/l" is a dangling link
    // to "/d/new", then "/l/.." is "/d", not "/".
    if (name == "..")
        return parentOf (resolve (parent, hops));
    return childOf (resolve (parent, hops), name);
}
} // namespace

FileIdentity fileIdentityOf (const juce::File& file)
{
    if (file == juce::File())
        return {};
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return { static_cast<std::uint64_t> (info.st_dev), static_cast<std::uint64_t> (info.st_ino), true };
}

bool isRegularFileOrPipe (const juce::File& file)
{
    if (file == juce::File())
        return false;
    struct stat info {};
    // stat opens nothing, so asking about a pipe does not wait for a writer.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (S_ISREG (info.st_mode) || S_ISFIFO (info.st_mode));
}

bool sameFileIdentity (const FileIdentity& a, const FileIdentity& b) noexcept
{
    // Two invalid identities compare equal with ==, so the valid flags have to be checked too.
    return a.valid && b.valid && a == b;
}

juce::String resolvedPath (const juce::String& path)
{
    // JUCE also counts a path starting with "~" as absolute, hence the second test.
    if (! juce::File::isAbsolutePath (path) || ! path.startsWithChar ('/'))
        return path;
    int hops = 0;
    const auto resolved = resolve (path.toStdString(), hops);
    if (hops > maxLinkHops)
        return path; // a loop of links names no file: the path as given
    return juce::String::fromUTF8 (resolved.data(), (int) resolved.size());
}

juce::String fileIdentityText (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    struct stat info {};
    // The prefix keeps this form apart from an absolute path, which starts with a slash. A text
    // taken before a file is made is its path, and changes to this form once the file exists.
    if (path.startsWithChar ('/') && ::stat (path.toRawUTF8(), &info) == 0)
        return "inode:" + juce::String ((juce::uint64) info.st_dev) + ":" + juce::String ((juce::uint64) info.st_ino);
    return resolvedPath (path);
}

} // namespace tarvelo::platform
