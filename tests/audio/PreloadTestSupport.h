#pragma once

// Log checks for the preload and hot-start tests, over the audio tests'
// capturing logger.

#include "EngineTestSupport.h"

#include <algorithm>

namespace tarvelo::test
{

inline bool logHas (const CapturingLogger& log, const juce::String& line)
{
    const auto lines = log.textLines();
    return std::find (lines.begin(), lines.end(), line.toStdString()) != lines.end();
}

// Every captured line, one per line.
inline juce::String logText (const CapturingLogger& log)
{
    juce::String text;
    for (const auto& line : log.lines())
        text << juce::String (line) << "\n";
    return text;
}

inline int logCountStartingWith (const CapturingLogger& log, const juce::String& prefix)
{
    const auto lines = log.textLines();
    return (int) std::count_if (lines.begin(), lines.end(),
                                [p = prefix.toStdString()] (const std::string& l) { return l.rfind (p, 0) == 0; });
}

} // namespace tarvelo::test
