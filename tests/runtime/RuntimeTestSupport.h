#pragma once

// Helpers shared by the runtime tests: the second-instance helper process,
// waiting for files it writes, and fixture records written by hand.

#include "runtime/RuntimeFiles.h"
#include "support/CapturingLogger.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo::test
{

// Polls until the predicate holds, up to a generous time-out for loaded
// machines. Returns whether it held.
template <typename Predicate>
bool eventually (Predicate&& holds, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! holds())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

inline std::string helperPath()
{
    return builtExecutable ("tarvelo_runtime_helper").getFullPathName().toStdString();
}

inline std::string pathOf (const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

// The JSON object a helper wrote, once the file exists.
inline juce::var waitForJson (const juce::File& file, int timeoutMs = 30000)
{
    juce::var parsed;
    eventually ([&] { return readRuntimeJsonFile (file, parsed) == RuntimeFileRead::ok; }, timeoutMs);
    return parsed;
}

// The bytes of a file as text with every zero byte dropped.
inline juce::String textWithoutZeroBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    std::erase (bytes, '\0');
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

inline std::string rawBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// A pid that surely names no process: a child that has ended and been reaped.
inline std::int64_t pidOfEndedProcess()
{
    ChildProcess child;
    child.start ({ "true" });
    const auto pid = (std::int64_t) child.pid();
    child.wait();
    return pid;
}

} // namespace tarvelo::test

namespace tarvelo::test
{

// The records of a JSON Lines file, one parsed value per non-empty line.
inline juce::Array<juce::var> jsonRecordsOf (const juce::File& file)
{
    juce::Array<juce::var> records;
    for (auto& line : juce::StringArray::fromLines (textWithoutZeroBytes (file)))
        if (line.isNotEmpty())
            records.add (juce::JSON::parse (line));
    return records;
}

// Lines of a capturing logger that contain the text.
inline juce::StringArray linesContaining (const CapturingLogger& log, const juce::String& text)
{
    juce::StringArray found;
    for (auto& line : log.lines())
        if (line.contains (text))
            found.add (line);
    return found;
}

} // namespace tarvelo::test
