/*
 * Turns a Stinger bank file into a bank name and a list of numbered buttons. Loading reads the
 * file up to a size limit, decodes the bytes and hands the text to the parser, which can also be
 * used on text alone. The parser gathers the properties under [Buttons] in a map keyed by button
 * number, then emits the buttons that have a file in ascending order. Lines it cannot use are
 * skipped; a missing section or an empty result is an error, and the bank name is filled in even
 * then.
 */
#include "packages/StingerBankFile.h"

#include "platform/BoundedFileRead.h"
#include "platform/PathText.h"
#include "platform/TextEncodings.h"

#include <algorithm>
#include <limits>
#include <map>

namespace tarvelo
{

namespace
{
// ASCII digits only, which is what makes subtracting '0' valid in readSaturatingDigits.
bool isDecimalDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Digits from `at` on, read as a decimal number that stops at the 32-bit
// limits instead of running past them.
std::int32_t readSaturatingDigits (const juce::String& text, int at, bool negative)
{
    std::int64_t value = 0;
    // One above the 32-bit maximum, so that -2147483648 can still be read. Capping at each digit
    // keeps the next multiplication far inside 64 bits: "99999999999" stops at 2147483648 and is
    // clamped to 2147483647, or to -2147483648 when negative.
    constexpr std::int64_t limit = (std::int64_t) std::numeric_limits<std::int32_t>::max() + 1;
    for (; at < text.length() && isDecimalDigit (text[at]); ++at)
        value = std::min (limit, value * 10 + (text[at] - '0'));
    value = negative ? -value : value;
    return (std::int32_t) std::clamp<std::int64_t> (value, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
}

// The C library's reading (leading white space, a sign, digits up to the
// first other character; 0 when there are none), saturating at 32 bits.
std::int32_t readStingerInteger (const juce::String& value)
{
    // For example " -12abc" gives -12 and "abc" gives 0.
    int at = 0;
    while (at < value.length() && juce::CharacterFunctions::isWhitespace (value[at]))
        ++at;
    bool negative = false;
    if (at < value.length() && (value[at] == '+' || value[at] == '-'))
        negative = value[at++] == '-';
    return readSaturatingDigits (value, at, negative);
}

// Trimmed, not empty, one optional sign that is not the whole text, the
// rest decimal digits.
bool isStingerInteger (const juce::String& value)
{
    const auto text = value.trim();
    // "+7" and " 42 " pass; "-", "7x" and an empty text do not.
    int at = (text.startsWithChar ('+') || text.startsWithChar ('-')) ? 1 : 0;
    if (at >= text.length())
        return false;
    for (; at < text.length(); ++at)
        if (! isDecimalDigit (text[at]))
            return false;
    return true;
}

// Text that is not a whole integer leaves the field as it was, where readStingerInteger alone
// would turn it into 0.
void applyIntegerIfValid (const juce::String& value, std::int32_t& field)
{
    if (isStingerInteger (value))
        field = readStingerInteger (value);
}

// Expects `property` in lower case and ignores names it does not know. The two switches are read
// leniently: "1x" turns either on and "yes" reads as 0, so off, while "true" works only for
// loopaudio.
void applyStingerProperty (BsiStingerButton& button, const juce::String& property, const juce::String& value)
{
    if (property == "file")
    {
        button.file = value;
        if (isBsiStingerAbsolutePath (value))
            button.absoluteFile = value;
    }
    else if (property == "caption")
        button.caption = value;
    else if (property == "icon")
        button.icon = value;
    else if (property == "color")
        applyIntegerIfValid (value, button.color);
    else if (property == "fontcolor")
        applyIntegerIfValid (value, button.fontColor);
    else if (property == "superbutton")
        button.superButton = readStingerInteger (value) != 0;
    else if (property == "startposition")
        applyIntegerIfValid (value, button.startPosition);
    else if (property == "endposition")
        applyIntegerIfValid (value, button.endPosition);
    else if (property == "loopaudio")
        button.loopAudio = value.trim().equalsIgnoreCase ("true") || readStingerInteger (value) != 0;
}

// The file's name after its last "\" or "/", without the extension (from
// the last "." on, unless that "." comes first).
juce::String captionFromStingerFile (const juce::String& file)
{
    const auto name = platform::lastPathPart (file);
    const int dot = name.lastIndexOfChar ('.');
    // "horn.v2.wav" gives "horn.v2", and ".wav" stays whole.
    return dot > 0 ? name.substring (0, dot) : name;
}

// Ends a line at LF, CR or CR LF. The last line is added even when empty, so an empty text gives
// one empty line.
juce::StringArray splitStingerLines (const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto lineStart = p;
    int length = 0;
    for (;;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0 || c == '\n' || c == '\r')
        {
            lines.add (juce::String (lineStart, (size_t) length));
            // The pointer has already stepped past the terminator, so the loop must end before *p
            // is read below.
            if (c == 0)
                break;
            if (c == '\r' && *p == '\n')
                ++p;
            lineStart = p;
            length = 0;
        }
        else
        {
            ++length;
        }
    }
    return lines;
}
} // namespace

// Accepts Unix, UNC and drive paths on every platform; for the last only the ":" in second place
// is tested.
bool isBsiStingerAbsolutePath (const juce::String& path)
{
    return path.startsWithChar ('/') || path.startsWithChar ('\\') || (path.length() >= 2 && path[1] == ':');
}

// Only a path starting with "/" becomes a file. Drive and backslash paths give an empty
// juce::File, which callers have to expect.
juce::File localFileOfBsiStingerPath (const juce::String& path)
{
    return path.startsWithChar ('/') ? juce::File (path) : juce::File();
}

bool isBsiStingerBankFile (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (".stg");
}

juce::String makeBsiStingerBankName (const juce::String& baseName)
{
    juce::String kept;
    for (auto p = baseName.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 32 && c != 127)
            kept += juce::String::charToString (c);
    }
    // Trimmed after the control characters are dropped, since removing one at the edge can expose
    // a space behind it.
    kept = kept.trim();
    return kept.isEmpty() ? juce::String ("Imported Stinger Bank") : kept;
}

juce::String decodeBsiStingerBankBytes (const std::string& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*> (bytes.data());
    const auto size = bytes.size();
    // A byte order mark decides first: FF FE is little-endian UTF-16, FE FF big-endian. Both must
    // be handled before the zero bytes are erased, because UTF-16 text is full of them.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return platform::decodeUtf16 (data + 2, size - 2, true);
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        return platform::decodeUtf16 (data + 2, size - 2, false);

    std::string body = (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ? bytes.substr (3) : bytes;
    std::erase (body, '\0'); // a juce::String would end at the first one
    // UTF-8 is tried first because its strict check can fail, whereas the Windows-1252 reading is
    // the fallback for whatever is left. A lone E9 byte is not valid UTF-8 and so becomes "é".
    if (platform::isStrictUtf8 (body.data(), body.size()))
        return juce::String::fromUTF8 (body.data(), (int) body.size());
    juce::String text;
    platform::decodeWindows1252 (body.data(), body.size(), text, platform::Windows1252Gaps::keepCodePoint);
    return text;
}

BsiStingerBankFile loadBsiStingerBankFile (const juce::File& file)
{
    const auto baseName = file.getFileNameWithoutExtension();
    std::string bytes;
    switch (platform::readRegularFileBounded (file, maxBsiStingerBankFileBytes, bytes))
    {
        case platform::BoundedFileReadStatus::notRegularFile:
        {
            BsiStingerBankFile result;
            result.bankName = makeBsiStingerBankName (baseName);
            result.error = "Stinger file not found: " + file.getFullPathName();
            return result;
        }
        case platform::BoundedFileReadStatus::tooLarge:
        {
            BsiStingerBankFile result;
            result.bankName = makeBsiStingerBankName (baseName);
            result.error = "The Stinger file is too large to import safely.";
            return result;
        }
        // Parsed as empty text, so the caller gets the bank name and the error about the missing
        // [Buttons] section.
        case platform::BoundedFileReadStatus::readFailed:
            return parseBsiStingerBankText ({}, baseName);
        case platform::BoundedFileReadStatus::ok:
            break;
    }
    return parseBsiStingerBankText (decodeBsiStingerBankBytes (bytes), baseName);
}

BsiStingerBankFile parseBsiStingerBankText (const juce::String& text, const juce::String& baseName)
{
    BsiStingerBankFile result;
    result.bankName = makeBsiStingerBankName (baseName);

    std::map<std::int32_t, BsiStingerButton> buttons;
    bool sawButtons = false, inButtons = false;
    for (const auto& rawLine : splitStingerLines (text))
    {
        // Only the end is trimmed here, so a value keeps the spaces after its "="; `trimmed`
        // serves to recognise the line and read its key.
        const auto line = rawLine.trimEnd();
        const auto trimmed = line.trimStart();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWithChar ('[') && trimmed.endsWithChar (']'))
        {
            // "[ BUTTONS ]" matches too. Any other section header switches collecting off, and a
            // later [Buttons] adds to the same map.
            inButtons = trimmed.substring (1, trimmed.length() - 1).trim().toLowerCase() == "buttons";
            sawButtons = sawButtons || inButtons;
            continue;
        }
        // Position 0 would mean an empty key, so it is refused along with a missing "=".
        if (! inButtons || trimmed.indexOfChar ('=') <= 0)
            continue;

        const auto key = trimmed.upToFirstOccurrenceOf ("=", false, false).trim();
        // Cut at the first "=", so a file name that contains another one stays whole.
        const auto value = line.fromFirstOccurrenceOf ("=", false, false);
        int digits = 0;
        while (digits < key.length() && isDecimalDigit (key[digits]))
            ++digits;
        // "12caption=Horn" splits into number 12 and property "caption". A key with only digits or
        // without leading digits is skipped.
        const auto property = key.substring (digits).trim().toLowerCase();
        if (digits == 0 || property.isEmpty())
            continue;

        const auto number = readSaturatingDigits (key, 0, false);
        // Returns the existing button when the number was seen before, so its lines may come in
        // any order and a repeated property takes the later value.
        auto& button = buttons.try_emplace (number).first->second;
        button.number = number;
        applyStingerProperty (button, property, value);
    }

    if (! sawButtons)
    {
        result.error = "No [Buttons] section found in the Stinger file.";
        return result;
    }
    for (auto& [number, button] : buttons)
    {
        // Cleared before the fallback below, so a blank caption on a button with a file becomes
        // the file's name.
        if (button.caption == "[BLANK]")
            button.caption.clear();
        // A button without a file is dropped, even if it has a caption or a color.
        if (button.file.isEmpty())
            continue;
        if (button.caption.isEmpty())
            button.caption = captionFromStingerFile (button.file);
        result.buttons.push_back (std::move (button));
    }
    if (result.buttons.empty())
    {
        result.error = "No usable button entries found in the [Buttons] section.";
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace tarvelo
