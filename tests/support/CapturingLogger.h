#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <vector>

namespace tarvelo::test
{

// Collects every line written through juce::Logger while it exists: it makes
// itself the current logger and puts the previous one back when it goes.
class CapturingLogger final : public juce::Logger
{
public:
    CapturingLogger() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines() const
    {
        const std::lock_guard guard (mutex);
        return captured;
    }

    // The same lines as standard strings, for gmock's container matchers.
    std::vector<std::string> textLines() const
    {
        const std::lock_guard guard (mutex);
        std::vector<std::string> text;
        for (const auto& line : captured)
            text.push_back (line.toStdString());
        return text;
    }

    bool contains (const juce::String& line) const { return lines().contains (line); }

protected:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard guard (mutex);
        captured.add (message);
    }

private:
    juce::Logger* previous;
    mutable std::mutex mutex;
    juce::StringArray captured;
};

} // namespace tarvelo::test
