#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace tarvelo
{

// The planner host's "[planner.fault]" lines: audio files that cannot be
// opened or read, and cues that faulted. Each kind has its own counter,
// never reset; only the first 128 events of a kind are written (the 128th
// with a suffix saying so) and later ones only count. Lines go to the JUCE
// logger. Any thread.
class PlannerFaultLog final
{
public:
    static constexpr std::uint64_t cap = 128;

    // `file` is null when the media id has no file registered.
    void openFault (const char* reason, std::uint64_t mediaId, const juce::File* file);
    void readFault (const char* reason, std::int64_t startFrame, std::int64_t requestedFrames,
                    std::int64_t clampedFrames, std::int32_t channels, double sampleRate, std::int64_t lengthFrames);
    void cueFault (std::uint64_t epoch, std::uint64_t cueId);

    std::uint64_t openFaultCount() const noexcept { return openFaults.load(); }
    std::uint64_t readFaultCount() const noexcept { return readFaults.load(); }
    std::uint64_t cueFaultCount() const noexcept { return cueFaults.load(); }

private:
    std::atomic<std::uint64_t> openFaults { 0 }, readFaults { 0 }, cueFaults { 0 };
};

// The process's own log, used by the planner host's adapters.
PlannerFaultLog& plannerFaultLog() noexcept;

// The operating system's id of the calling thread.
std::int64_t currentOsThreadId() noexcept;

} // namespace tarvelo
