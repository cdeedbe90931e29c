/*
 * Works on paths purely as strings, without asking the disk whether anything exists or following
 * links.
 */
#include "platform/PathText.h"

namespace tarvelo::platform
{

juce::String withForwardSlashes (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/');
}

juce::String lastPathPart (const juce::String& path)
{
    return withForwardSlashes (path).fromLastOccurrenceOf ("/", false, false);
}

juce::String joinPathAsText (const juce::String& folder, const juce::String& relative)
{
    // One list serves both sources, so ".." in the relative part can climb into the folder:
    // "/home/a" with "..\b/./c.wav" gives "/home/b/c.wav".
    juce::StringArray segments;
    for (const auto& source : { folder, relative })
    {
        juce::String segment;
        auto flush = [&]
        {
            if (segment == "..")
            {
                if (! segments.isEmpty())
                    segments.remove (segments.size() - 1);
            }
            else if (segment.isNotEmpty() && segment != ".")
            {
                segments.add (segment);
            }
            segment.clear();
        };
        for (auto p = source.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c == '/' || c == '\\')
                flush();
            else
                segment += juce::String::charToString (c);
        }
        // The last segment has no separator behind it, and this also keeps the two sources from
        // running together.
        flush();
    }
    return "/" + segments.joinIntoString ("/");
}

juce::File childFileNamed (const juce::File& folder, const juce::String& fileName)
{
    if (fileName.isEmpty())
        return folder;
    // Trimming first avoids a doubled separator, also for the root: "/" becomes empty, then
    // "/name".
    const auto separator = juce::File::getSeparatorString();
    return juce::File (folder.getFullPathName().trimCharactersAtEnd (separator) + separator + fileName);
}

} // namespace tarvelo::platform
