/*
 * Converts between a juce::Time and the stored timestamp text, formatting the date part first and
 * then appending the offset from UTC.
 */
#include "library/MediaTimestamps.h"

#include <cstdio>
#include <cstdlib>

namespace tarvelo
{

juce::String mediaTimestampText (juce::Time time)
{
    char text[48] {};
    // getMonth counts from 0, so January needs the + 1 to print as 01.
    const int written = std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.getYear(),
                                       time.getMonth() + 1, time.getDayOfMonth(), time.getHours(), time.getMinutes(),
                                       time.getSeconds(), time.getMilliseconds());
    juce::String result = juce::String::fromUTF8 (text, juce::jmax (0, written));

    const int offsetMinutes = time.getUTCOffsetSeconds() / 60;
    if (offsetMinutes == 0)
        return result + "Z";
    // The sign belongs to the whole offset, so -00:30 keeps its minus.
    const int magnitude = std::abs (offsetMinutes);
    // Reuses the buffer, as result already holds its own copy; an offset of 330 minutes gives
    // +05:30.
    std::snprintf (text, sizeof (text), "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return result + juce::String (text);
}

juce::String mediaTimestampNow()
{
    return mediaTimestampText (juce::Time::getCurrentTime());
}

std::int64_t parseMediaTimestamp (const juce::String& text)
{
    // Blank text, spaces included, skips the parser.
    if (text.trim().isEmpty())
        return 0;
    return juce::Time::fromISO8601 (text).toMilliseconds();
}

} // namespace tarvelo
