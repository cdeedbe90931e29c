/*
 * Makes the entry path of a media file: a folder named by hashing its normalised path, then its
 * cleaned file name. The same path and name always give the same entry, with nothing stored.
 * usableMediaEntryRemainder goes the other way for paths read from a manifest, and checks them
 * first.
 */
#include "packages/PackageMediaEntryPath.h"

#include "packages/PackageEntryPath.h"

#include <cstdint>

namespace tarvelo
{

namespace
{
constexpr int maxLegalNameLength = 128;
constexpr int keptExtensionReach = 12;

bool isDroppedFromPackageName (juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7f || juce::String ("\"#@,;:<>*^|?\\/").containsChar (c);
}
} // namespace

juce::String packageMediaHashKey (const juce::String& path)
{
    // ASCII letters alone: the framework's lower-casing follows the
    // process's locale, and every export must name a file alike.
    juce::String key;
    // Code points outside A to Z pass unchanged, so names differing only in the case of an
    // accented letter keep different keys.
    for (auto c = path.getCharPointer(); ! c.isEmpty();)
    {
        auto character = c.getAndAdvance();
        if (character == '\\')
            character = '/';
        else if (character >= 'A' && character <= 'Z')
            character += 'a' - 'A';
        key << juce::String::charToString (character);
    }
    return key;
}

juce::String makeLegalPackageFileName (const juce::String& name)
{
    juce::String legal;
    for (auto c = name.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        if (! isDroppedFromPackageName (character))
            legal << juce::String::charToString (character);
    }
    if (legal.length() > maxLegalNameLength)
    {
        const int dot = legal.lastIndexOfChar ('.');
        // The full stop must not be first, so that a name such as ".wav" followed by other text is
        // not taken as all extension.
        if (dot > 0 && dot >= legal.length() - keptExtensionReach)
        {
            const auto extension = legal.substring (dot);
            // A 200-character name ending in ".wav" has its full stop at 196, within reach of 188;
            // 124 characters and the 4 of the extension make 128.
            legal = legal.substring (0, maxLegalNameLength - extension.length()) + extension;
        }
        else
        {
            legal = legal.substring (0, maxLegalNameLength);
        }
    }
    return legal.isEmpty() ? juce::String ("media") : legal;
}

juce::String packageMediaFolderName (const juce::String& hashKey)
{
    std::uint64_t hash = 0;
    // Unsigned arithmetic wraps by definition, so long keys are fine. For "/a" it runs 47, then 47
    // * 101 + 97 = 4844.
    for (auto c = hashKey.getCharPointer(); ! c.isEmpty();)
        hash = hash * 101 + (std::uint64_t) c.getAndAdvance();
    // 4844 is "12ec" and becomes "000012ec"; a longer hash keeps its leading eight digits, not its
    // last.
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 8).substring (0, 8);
}

juce::String packageMediaEntryPath (const juce::String& hashKey, const juce::String& fileName)
{
    return juce::String (packageMediaFolder) + packageMediaFolderName (hashKey) + "/" + makeLegalPackageFileName (fileName);
}

juce::String usableMediaEntryRemainder (const juce::String& packagePath)
{
    const juce::String prefix (packageMediaFolder);
    // The bare folder "media/assets/" ends in an empty segment and is already unsafe, so empty
    // text always means unusable.
    if (! isSafePackageEntryPath (packagePath) || ! packagePath.startsWith (prefix))
        return {};
    return packagePath.substring (prefix.length());
}

} // namespace tarvelo
