/*
 * Turns free text into file names and tells whether a file sits in the drafts folder. Both name
 * builders share one cleaning step and cut by UTF-8 bytes afterwards; sanitizing alone adds the
 * device-name and character-count rules in between. Nothing here changes shared state, so calls
 * depend on no order.
 */
#include "sets/SetFileNames.h"

#include "model/SameFile.h"
#include "platform/AppDataPaths.h"

namespace tarvelo
{
namespace
{

constexpr int maxFileNameCharacters = 100;

bool isReplacedCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || c == 0x7f || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>'
           || c == '?' || c == '\\' || c == '|';
}

juce::String withoutTrailingDotsAndSpaces (juce::String text)
{
    // Both endings are tested in each round, so a mixed tail such as "a. ." shrinks to "a".
    while (text.endsWithChar ('.') || text.endsWithChar (' '))
        text = text.dropLastCharacters (1);
    return text;
}

// Trim, replace, trim, drop trailing dots and spaces.
juce::String cleanFileNameText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return {};

    juce::String replaced;
    replaced.preallocateBytes (trimmed.getNumBytesAsUTF8() + 1);
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isReplacedCharacter (c))
            replaced << '_';
        else
            replaced << juce::String::charToString (c);
    }
    return withoutTrailingDotsAndSpaces (replaced.trim());
}

// The longest prefix of whole characters whose UTF-8 form fits maxBytes.
juce::String cutToUtf8Bytes (const juce::String& text, int maxBytes)
{
    if ((int) text.getNumBytesAsUTF8() <= maxBytes)
        return text;
    int bytes = 0, characters = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++characters)
    {
        const auto c = p.getAndAdvance();
        const int size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);
        // Tested before the character is counted, so one that would cross the limit is left out
        // whole: "abcé" is 5 bytes and with maxBytes 4 gives "abc".
        if (bytes + size > maxBytes)
            break;
        bytes += size;
    }
    return text.substring (0, characters);
}

bool isReservedDeviceName (const juce::String& name)
{
    static const juce::StringArray reserved { "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                              "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                              "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    return reserved.contains (name.toUpperCase());
}

} // namespace

juce::String sanitizeFileName (const juce::String& text)
{
    auto name = cleanFileNameText (text);
    if (name.isEmpty())
        return {};
    if (isReservedDeviceName (name))
        name << "_";
    if (name.length() > maxFileNameCharacters)
        name = name.substring (0, maxFileNameCharacters).trim();
    // The character limit does not bound the bytes: 100 characters of three bytes each make 300,
    // which this cut brings down to 50 characters.
    return cutToUtf8Bytes (name, maxFileNameBaseBytes).trim();
}

juce::String defaultPackageFileName (const juce::String& setName, const juce::String& fallback)
{
    // Tests the cleaned name, not the given one: a Set named "..." cleans to nothing and falls
    // through to the fallback.
    if (auto name = sanitizeFileName (setName); name.isNotEmpty())
        return name;
    if (auto name = sanitizeFileName (fallback); name.isNotEmpty())
        return name;
    return "Untitled Set";
}

juce::String historyExportBaseName (const juce::String& setName)
{
    // The byte cut can leave a dot or space at the end that was inside the name before, so the
    // tail is stripped once more.
    auto name = withoutTrailingDotsAndSpaces (cutToUtf8Bytes (cleanFileNameText (setName), maxFileNameBaseBytes).trim());
    return name.isEmpty() ? juce::String ("Tarvelo Set") : name;
}

juce::File draftsFolder()
{
    return platform::appDataRoot().getChildFile ("drafts");
}

bool isDraftSetFile (const juce::File& file, const juce::File& drafts)
{
    if (file == juce::File() || drafts == juce::File())
        return false;
    return sameFile (file.getParentDirectory(), drafts);
}

bool isDraftSetFile (const juce::File& file)
{
    return isDraftSetFile (file, draftsFolder());
}

} // namespace tarvelo
