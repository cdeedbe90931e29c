/*
 * Formats and writes capped fault lines. Each reporting method takes a number from its own atomic
 * counter, returns early once past the cap, and otherwise builds the line and passes it to
 * writeCapped. Since the counter hands out each number once, threads reporting together need no
 * lock here.
 */
#include "planner/PlannerFaultLog.h"

#include <unistd.h>

namespace tarvelo
{

namespace
{
// Writes the line when the event is one of the first `cap` of its kind.
void writeCapped (std::uint64_t sequence, juce::String line, const char* capSuffix)
{
    if (sequence >= PlannerFaultLog::cap)
        return;
    // Numbers start at 0, so the 128th event has number 127 and is the one that gets the suffix.
    if (sequence == PlannerFaultLog::cap - 1)
        line << capSuffix;
    juce::Logger::writeToLog (line);
}
} // namespace

std::int64_t currentOsThreadId() noexcept
{
    // This is the kernel's thread id, the one system tools show, not the pthread handle.
    return (std::int64_t) ::gettid();
}

void PlannerFaultLog::openFault (const char* reason, std::uint64_t mediaId, const juce::File* file)
{
    const auto sequence = openFaults.fetch_add (1);
    // Returning here spares later events the file system check and the string building, while the
    // counter has already gone up.
    if (sequence >= cap)
        return;
    // Tells whether the file exists when the line is written; a null file gives exists=0 with an
    // empty path.
    const bool exists = file != nullptr && file->existsAsFile();
    juce::String line ("[planner.fault] branch=");
    line << reason << " media=" << juce::String (mediaId) << " path=" << (file != nullptr ? file->getFullPathName() : juce::String())
         << " exists=" << (exists ? 1 : 0) << " ext=" << (file != nullptr ? file->getFileExtension() : juce::String())
         << " tid=" << juce::String (currentOsThreadId());
    writeCapped (sequence, line, "  [planner.fault cap reached; further suppressed]");
}

void PlannerFaultLog::readFault (const char* reason, std::int64_t startFrame, std::int64_t requestedFrames,
                                 std::int64_t clampedFrames, std::int32_t channels, double sampleRate,
                                 std::int64_t lengthFrames)
{
    const auto sequence = readFaults.fetch_add (1);
    if (sequence >= cap)
        return;
    juce::String line ("[planner.fault] branch=read-fail sub=");
    line << reason << " startFrame=" << juce::String (startFrame) << " reqN=" << juce::String (requestedFrames)
         << " clampedN=" << juce::String (clampedFrames) << " ch=" << juce::String (channels)
         << " rate=" << juce::String ((std::int64_t) sampleRate) << " len=" << juce::String (lengthFrames)
         << " tid=" << juce::String (currentOsThreadId());
    writeCapped (sequence, line, "  [read-fail cap reached; further suppressed]");
}

void PlannerFaultLog::cueFault (std::uint64_t epoch, std::uint64_t cueId)
{
    const auto sequence = cueFaults.fetch_add (1);
    if (sequence >= cap)
        return;
    juce::String line ("[planner.fault] branch=v10-cue-fault epoch=");
    // The logged seq is the zero-based number, so the first fault shows seq=0.
    line << juce::String (epoch) << " cue=" << juce::String (cueId) << " seq=" << juce::String (sequence)
         << " tid=" << juce::String (currentOsThreadId());
    writeCapped (sequence, line, "  [v10-cue-fault cap reached; further suppressed]");
}

PlannerFaultLog& plannerFaultLog() noexcept
{
    // Built on first use; C++ makes that initialisation happen once even when threads race to it.
    static PlannerFaultLog log;
    return log;
}

} // namespace tarvelo
