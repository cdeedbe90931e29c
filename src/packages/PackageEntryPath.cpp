/*
 * Judges a path in two passes: its characters first, then its segments split at "/". Since the
 * first pass refuses backslashes, "/" is the one separator the second has to know.
 */
#include "packages/PackageEntryPath.h"

namespace tarvelo
{

namespace
{
bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}
} // namespace

bool isSafePackageEntryPath (const juce::String& path)
{
    if (path.isEmpty() || path.startsWithChar ('/') || path.startsWithChar ('~'))
        return false;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // (No NUL can reach here: a juce::String ends at the first one.)
        if (c == '\\' || c == ':' || isControlCharacter (c))
            return false;
    }

    int start = 0;
    const int length = path.length();
    // With `<=`, a trailing "/" still gives an empty last segment: for "a/" the length is 2, start
    // becomes 2, and the path is refused.
    while (start <= length)
    {
        int end = path.indexOfChar (start, '/');
        if (end < 0)
            end = length;
        const auto segment = path.substring (start, end);
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace tarvelo
