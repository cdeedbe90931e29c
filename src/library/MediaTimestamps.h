#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// The one form of the times "media.db" stores: ISO-8601 text of the local
// time with milliseconds, "YYYY-MM-DDThh:mm:ss.mmm", then "Z" when the
// local offset from UTC is zero, else "+hh:mm" or "-hh:mm". Built from
// integers, so the text never depends on the process locale.
juce::String mediaTimestampText (juce::Time time);
juce::String mediaTimestampNow();

// Milliseconds since 1970 of a stored time, 0 when the text is empty or not
// a time.
std::int64_t parseMediaTimestamp (const juce::String& text);

} // namespace tarvelo
