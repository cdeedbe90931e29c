#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo
{

// The process-wide logger behind juce::Logger: any thread hands a line over
// by copying it into a queue, and one writer thread appends the lines to the
// file (each line ended by CR LF, in the order handed over). Each line is
// appended with one write(2) on an O_APPEND descriptor, so the lines of two
// instances sharing the file never overwrite each other. The file is not
// emptied here (see startDebugLog). Owned by the main component until it is
// among the last members torn down; every line handed over before the
// destructor is written before it returns.
class AsyncFileLogger final : public juce::Logger
{
public:
    // Writes the banner (an empty line, 58 asterisks, the welcome text,
    // "Log started: " and the local time, an empty line), then starts the
    // writer. Throws std::system_error when the thread cannot start.
    AsyncFileLogger (const juce::File& file, const juce::String& welcomeText);
    ~AsyncFileLogger() override;

    // Callable from any thread; never touches the file.
    void logMessage (const juce::String& line) override;

    const juce::File& getFile() const noexcept { return file; }

    static constexpr const char* writerThreadName = "Tarvelo debug log writer";

private:
    void writerRun();
    void writeLines (const std::vector<juce::String>& lines);

    const juce::File file;
    std::mutex queueLock;             // guards pending and stopping
    std::condition_variable queueSignal;
    std::vector<juce::String> pending; // oldest first
    bool stopping = false;
    std::thread writer;
};

} // namespace tarvelo
