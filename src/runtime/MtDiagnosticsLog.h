#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo
{

// Stall severities of the message thread, written by name.
enum class StallSeverity : std::int32_t
{
    none = 0,
    warning = 1,  // gap of 250 ms or more
    severe = 2,   // 1000 ms or more
    critical = 3  // 3000 ms or more
};

juce::String stallSeverityName (StallSeverity);
StallSeverity stallSeverityForGap (double gapMs);

// The severity to report for a gap of the given severity while `last` was
// already reported in this stall episode: the gap's severity when it is
// higher, else none.
StallSeverity nextStallSeverity (StallSeverity last, StallSeverity gapSeverity);

// Short, file-name-safe form of an instance id: its first 8 characters,
// runs of spaces and control characters as one "_"; "-" when empty.
juce::String makeInstanceTag (const juce::String& instanceId);

// A text as one token of a key=value record: runs of spaces and control
// characters as one "_", cut at maxLength with "~" appended; "-" when empty.
juce::String makeDiagToken (const juce::String& text, int maxLength);

// "<time> [<event>] <fields>" with every control character of the fields
// made a space; the fields and their space are left out when empty.
juce::String formatDiagRecord (std::int64_t timeMs, const juce::String& event, const juce::String& fields);

// Deletes the oldest files named prefix + "*.log" in the folder (not
// recursively) so that the `keep` newest by modification time remain.
// Returns the number deleted; 0 for a missing folder, an empty prefix or a
// negative count.
int pruneOldLogFiles (const juce::File& folder, const juce::String& prefix, int keep);

// The per-instance message-thread diagnostics log "mt-diagnostics-<tag>.log"
// in the application-data "logs" folder. It answers one question after the
// fact: when and for how long the message thread stopped responding, and
// what it was doing then. Records go through a bounded queue (4096 lines;
// records beyond are dropped and counted) to a writer thread; a stall
// watchdog thread compares the time with the heartbeat the message thread
// refreshes on every tick, and writes severe and critical stalls to the file
// itself, at once, so they survive a hang that never ends. The file is moved
// to "<name>.1.log" before a write would take it past 2 MiB. Never throws and
// never stops the program. Member of the main component; destroyed before
// the debug log.
class MtDiagnosticsLog final
{
public:
    static constexpr std::size_t maxQueuedLines = 4096;
    static constexpr std::int64_t rotateBytes = 2 * 1024 * 1024;
    static constexpr const char* writerThreadName = "Tarvelo diagnostics writer";
    static constexpr const char* watchdogThreadName = "Tarvelo stall watchdog";

    MtDiagnosticsLog() = default;
    ~MtDiagnosticsLog();
    MtDiagnosticsLog (const MtDiagnosticsLog&) = delete;
    MtDiagnosticsLog& operator= (const MtDiagnosticsLog&) = delete;

    // Creates the folder, proves the file can be appended to, starts the
    // writer and enables the log. Stays disabled on any failure.
    void open (const juce::File& file);
    bool isEnabled() const noexcept { return enabled.load(); }
    juce::File getFile() const;

    void setInstanceIdentity (const juce::String& instanceId, std::int64_t processId);
    // "instance=<tag> pid=<pid>".
    juce::String identitySuffix() const;

    void logEvent (const juce::String& event, const juce::String& extra = {});
    void logSpan (const juce::String& spanName, double milliseconds, const juce::String& extra = {});

    // Swaps the label of what the message thread is doing (static text or
    // null) and returns the previous one.
    const char* setActiveScope (const char* label) noexcept;
    const char* getActiveScope() const noexcept { return activeScope.load(); }

    // Stores the high-resolution millisecond counter as the heartbeat.
    double markMessageThreadAlive() noexcept;

    // Reported in stall records as set_open.
    void setSetOpen (bool isOpen) noexcept { setOpen.store (isOpen); }

    void startWatchdog();

    // Stops the watchdog, drains the queue through the writer, and reports
    // what was dropped or failed. The destructor calls it.
    void stop();

    // Queues one finished record line for the writer.
    void enqueue (const juce::String& line);
    std::size_t queuedCount() const;

    // Synchronous file output of finished lines (with rotation), used by the
    // writer and by the watchdog for severe and critical stalls.
    void writeNow (const std::vector<juce::String>& lines);

    // Holds file output (records keep queueing) while the caller copies the
    // file, e.g. into a diagnostics bundle.
    std::unique_lock<std::mutex> pauseFileOutput() { return std::unique_lock<std::mutex> (fileLock); }

private:
    juce::String makeRecord (const juce::String& event, const juce::String& fields) const;
    bool rotateIfNeeded (std::int64_t incomingBytes); // under fileLock
    void writerRun();
    void watchdogRun();

    std::atomic<bool> enabled { false };

    mutable std::mutex fileLock; // all file output; guards file and writeFailures
    juce::File file;
    std::int64_t writeFailures = 0;

    mutable std::mutex queueLock; // guards queue, dropped, writerStop
    std::condition_variable queueSignal;
    std::vector<juce::String> queue;
    std::int64_t dropped = 0;
    bool writerStop = false;
    std::thread writer;

    std::mutex watchdogLock; // guards watchdogStop
    std::condition_variable watchdogSignal;
    bool watchdogStop = false;
    std::thread watchdog;

    // Written by the message thread, read by the watchdog.
    std::atomic<double> heartbeatMs { 0.0 };
    std::atomic<const char*> activeScope { nullptr };
    std::atomic<bool> setOpen { false };

    mutable std::mutex identityLock; // guards the two identity fields
    juce::String instanceTag;
    std::int64_t processId = 0;
};

// Names what the message thread is doing for the length of a scope and
// writes an "mt.span" record with its duration at the end: extra text
// "result=<result>" then the details as " key=value".
class MtDiagnosticsSpan final
{
public:
    MtDiagnosticsSpan (MtDiagnosticsLog* log, const char* name);
    ~MtDiagnosticsSpan();
    MtDiagnosticsSpan (const MtDiagnosticsSpan&) = delete;
    MtDiagnosticsSpan& operator= (const MtDiagnosticsSpan&) = delete;

    void setResult (const char* staticText) noexcept { result = staticText; }
    void addDetail (const char* key, std::int64_t value);
    // Restores the scope at the end without writing a record.
    void suppress() noexcept { suppressed = true; }

private:
    MtDiagnosticsLog* log = nullptr;
    const char* name = nullptr;
    const char* previousScope = nullptr;
    double startMs = 0.0;
    bool suppressed = false;
    const char* result = "ok";
    juce::String detail;
};

} // namespace tarvelo
