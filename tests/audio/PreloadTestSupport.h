#pragma once

// Helpers for the preload, probe and hot-start tests.

#include <juce_core/juce_core.h>

#include <mutex>

namespace tarvelo::test
{

// Keeps every line written through juce::Logger while it is installed, and
// puts the previous logger back when it goes.
class PreloadLogCatcher final : public juce::Logger
{
public:
    PreloadLogCatcher() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~PreloadLogCatcher() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines() const
    {
        const std::lock_guard guard (mutex);
        return captured;
    }

    bool contains (const juce::String& line) const { return lines().contains (line); }

    int countStartingWith (const juce::String& prefix) const
    {
        int n = 0;
        for (auto& line : lines())
            n += line.startsWith (prefix) ? 1 : 0;
        return n;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard guard (mutex);
        captured.add (message);
    }

    juce::Logger* previous;
    mutable std::mutex mutex;
    juce::StringArray captured;
};

} // namespace tarvelo::test
