/*
 * Records how long the message thread was silent and what it was doing. Callers format records on
 * their own thread and enqueue them; writerRun swaps the queue out in batches and writeNow appends
 * each batch as one block. watchdogRun polls the heartbeat and active scope, and uses the queue or
 * writeNow depending on severity. Queue, file, identity and watchdog flag have separate mutexes,
 * so queueing a record does not wait for the disk. open must succeed before events and spans are
 * logged, and stop ends the watchdog first, then lets the writer drain.
 */
#include "runtime/MtDiagnosticsLog.h"

#include "platform/MonotonicClock.h"

#include "platform/AppendFile.h"
#include "platform/ThreadNames.h"
#include "runtime/RuntimeFiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

namespace tarvelo
{
namespace
{

// Characters above the space stay; each run of spaces and control
// characters becomes one "_".
juce::String collapseToToken (const juce::String& text)
{
    juce::String out;
    bool inRun = false;
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        if (c <= ' ')
        {
            if (! inRun)
                out << '_';
            inRun = true;
        }
        else
        {
            out << juce::String::charToString (c);
            inRun = false;
        }
    }
    return out;
}

juce::String wholeMs (double ms)
{
    return juce::String ((juce::int64) std::floor (ms + 0.5));
}
} // namespace

juce::String stallSeverityName (StallSeverity s)
{
    switch (s)
    {
        case StallSeverity::warning: return "warning";
        case StallSeverity::severe: return "severe";
        case StallSeverity::critical: return "critical";
        case StallSeverity::none: break;
    }
    return "none";
}

StallSeverity stallSeverityForGap (double gapMs)
{
    if (gapMs >= 3000.0) return StallSeverity::critical;
    if (gapMs >= 1000.0) return StallSeverity::severe;
    if (gapMs >= 250.0) return StallSeverity::warning;
    return StallSeverity::none;
}

StallSeverity nextStallSeverity (StallSeverity last, StallSeverity gapSeverity)
{
    // The enum values must stay in rising order. After a reported warning, a severe gap gives
    // severe, while another warning gives none, so one episode yields at most three stall records.
    return (std::int32_t) gapSeverity > (std::int32_t) last ? gapSeverity : StallSeverity::none;
}

juce::String makeDiagToken (const juce::String& text, int maxLength)
{
    if (text.isEmpty())
        return "-";
    auto token = collapseToToken (text);
    // The cut comes after collapsing, and the mark is extra: "abcdef" with a limit of 3 gives
    // "abc~". A negative limit means no cut.
    if (maxLength >= 0 && token.length() > maxLength)
        token = token.substring (0, maxLength) + "~";
    return token.isEmpty() ? juce::String ("-") : token;
}

juce::String makeInstanceTag (const juce::String& instanceId)
{
    if (instanceId.isEmpty())
        return "-";
    return makeDiagToken (instanceId.substring (0, 8), 16);
}

juce::String formatDiagRecord (std::int64_t timeMs, const juce::String& event, const juce::String& fields)
{
    auto record = formatRuntimeTime (timeMs) + " [" + event + "]";
    if (fields.isEmpty())
        return record;
    juce::String cleaned;
    cleaned.preallocateBytes (fields.getNumBytesAsUTF8());
    // Line breaks have to go because one record is one line. Unlike in makeDiagToken, every
    // control character is replaced singly: CR LF becomes two spaces.
    for (auto t = fields.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        cleaned << (c < ' ' ? juce::String (" ") : juce::String::charToString (c));
    }
    return record + " " + cleaned;
}

int pruneOldLogFiles (const juce::File& folder, const juce::String& prefix, int keep)
{
    if (! folder.isDirectory() || prefix.isEmpty() || keep < 0)
        return 0;
    auto files = folder.findChildFiles (juce::File::findFiles, false, prefix + "*.log");
    // Repeats the match literally and with case, since the prefix is part of a wildcard pattern.
    // Rotated ".1.log" files with this prefix match as well and count towards `keep`.
    files.removeIf ([&] (const juce::File& f) {
        return ! f.getFileName().startsWith (prefix) || f.getFileExtension() != ".log";
    });
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() > b.getLastModificationTime();
    });
    int deleted = 0;
    for (int i = keep; i < files.size(); ++i)
        if (files.getReference (i).deleteFile())
            ++deleted;
    return deleted;
}

//==============================================================================
MtDiagnosticsLog::~MtDiagnosticsLog()
{
    stop();
}

void MtDiagnosticsLog::open (const juce::File& target)
{
    if (enabled.load())
        return;
    target.getParentDirectory().createDirectory();
    {
        platform::AppendOnlyFile probe;
        if (! probe.open (target))
            return;
    }
    {
        const std::lock_guard<std::mutex> hold (fileLock);
        file = target;
        writeFailures = 0;
    }
    {
        // Reset before the thread starts: with writerStop left true from an earlier stop,
        // writerRun would return as soon as it found the queue empty.
        const std::lock_guard<std::mutex> hold (queueLock);
        dropped = 0;
        writerStop = false;
    }
    if (writer.joinable())
        writer.join();
    try
    {
        writer = std::thread ([this] { writerRun(); });
    }
    catch (const std::system_error&)
    {
        const std::lock_guard<std::mutex> hold (fileLock);
        file = juce::File();
        return;
    }
    // Set last, so that logEvent and logSpan queue nothing until a writer is there to take it.
    enabled.store (true);
}

juce::File MtDiagnosticsLog::getFile() const
{
    const std::lock_guard<std::mutex> hold (fileLock);
    return file;
}

void MtDiagnosticsLog::setInstanceIdentity (const juce::String& instanceId, std::int64_t pid)
{
    const std::lock_guard<std::mutex> hold (identityLock);
    instanceTag = makeInstanceTag (instanceId);
    processId = pid;
}

juce::String MtDiagnosticsLog::identitySuffix() const
{
    // Taken while fileLock is held in writeNow and stop, so no code may ask for fileLock while
    // holding identityLock.
    const std::lock_guard<std::mutex> hold (identityLock);
    return "instance=" + (instanceTag.isEmpty() ? juce::String ("-") : instanceTag) + " pid=" + juce::String (processId);
}

juce::String MtDiagnosticsLog::makeRecord (const juce::String& event, const juce::String& fields) const
{
    return formatDiagRecord (runtimeNowMs(), event, fields);
}

void MtDiagnosticsLog::logEvent (const juce::String& event, const juce::String& extra)
{
    if (! enabled.load() || event.isEmpty())
        return;
    auto fields = identitySuffix();
    if (extra.isNotEmpty())
        fields << " " << extra;
    // The time is stamped here, on the caller's thread, so a record shows when the event happened
    // rather than when it was written.
    enqueue (makeRecord (event, fields));
}

void MtDiagnosticsLog::logSpan (const juce::String& spanName, double milliseconds, const juce::String& extra)
{
    if (! enabled.load() || spanName.isEmpty())
        return;
    juce::String fields;
    fields << "name=" << spanName << " duration_ms=" << juce::String (milliseconds, 1);
    if (extra.isNotEmpty())
        fields << " " << extra;
    fields << " " << identitySuffix();
    enqueue (makeRecord ("mt.span", fields));
}

const char* MtDiagnosticsLog::setActiveScope (const char* label) noexcept
{
    // Returning the old label lets nested spans put it back. Only the pointer is kept, so the text
    // has to outlive its use by the watchdog.
    return activeScope.exchange (label);
}

double MtDiagnosticsLog::markMessageThreadAlive() noexcept
{
    const auto now = platform::nowMs();
    heartbeatMs.store (now);
    return now;
}

void MtDiagnosticsLog::enqueue (const juce::String& line)
{
    {
        const std::lock_guard<std::mutex> hold (queueLock);
        if (queue.size() >= maxQueuedLines)
        {
            ++dropped;
            return;
        }
        queue.push_back (line);
    }
    queueSignal.notify_one();
}

std::size_t MtDiagnosticsLog::queuedCount() const
{
    const std::lock_guard<std::mutex> hold (queueLock);
    return queue.size();
}

bool MtDiagnosticsLog::rotateIfNeeded (std::int64_t incomingBytes)
{
    // An empty or absent file is left alone, even for a block above the limit. With 2097000 bytes
    // present, 152 more just fit and 153 cause the move.
    const auto size = file.getSize();
    if (size < 1 || size + incomingBytes <= rotateBytes)
        return false;
    const auto rotated = file.getSiblingFile (file.getFileNameWithoutExtension() + ".1.log");
    // rename(2) replaces the previous rotated file in one step.
    return std::rename (file.getFullPathName().toRawUTF8(), rotated.getFullPathName().toRawUTF8()) == 0;
}

void MtDiagnosticsLog::writeNow (const std::vector<juce::String>& lines)
{
    if (lines.empty())
        return;
    const std::lock_guard<std::mutex> hold (fileLock);
    if (file == juce::File())
        return;

    // Failures are counted in lines and reported by the next write that succeeds. If batches of 3
    // and 2 lines fail, the count is 5; the third batch starts with count=5, and its success
    // brings the count back to 0.
    const auto failuresBefore = writeFailures;
    std::string block;
    if (failuresBefore > 0)
    {
        const auto leading = makeRecord ("mt.diag.write_failed",
                                         "count=" + juce::String (failuresBefore) + " " + identitySuffix());
        block.append (leading.toRawUTF8(), leading.getNumBytesAsUTF8());
        block.push_back ('\n');
    }
    for (auto& line : lines)
    {
        block.append (line.toRawUTF8(), line.getNumBytesAsUTF8());
        block.push_back ('\n');
    }

    // Must come before the file is opened, because a handle opened earlier would follow the
    // renamed file. If the rename fails, the append goes to the old file.
    rotateIfNeeded ((std::int64_t) block.size());

    platform::AppendOnlyFile out;
    if (! out.open (file) || ! out.append (block.data(), block.size()))
    {
        writeFailures += (std::int64_t) lines.size();
        return;
    }
    writeFailures -= failuresBefore;
}

void MtDiagnosticsLog::writerRun()
{
    platform::setCurrentThreadOsName (writerThreadName);
    std::vector<juce::String> batch;
    for (;;)
    {
        std::int64_t droppedNow = 0;
        {
            std::unique_lock<std::mutex> hold (queueLock);
            // Stop alone does not end the loop: the thread returns only once the queue is empty,
            // so lines already queued still reach writeNow.
            queueSignal.wait (hold, [this] { return writerStop || ! queue.empty(); });
            if (queue.empty())
                return;
            // The swap keeps the hold on queueLock short and leaves the emptied batch vector, with
            // its capacity, as the next queue.
            batch.swap (queue);
            droppedNow = dropped;
            dropped = 0;
        }
        if (droppedNow > 0)
            batch.push_back (makeRecord ("mt.diag.dropped", "count=" + juce::String (droppedNow) + " " + identitySuffix()));
        writeNow (batch);
        batch.clear();
    }
}

void MtDiagnosticsLog::startWatchdog()
{
    if (! enabled.load() || watchdog.joinable())
        return;
    {
        const std::lock_guard<std::mutex> hold (watchdogLock);
        watchdogStop = false;
    }
    // Starts the gap at zero; an old heartbeat could be reported as a stall on the first poll.
    markMessageThreadAlive();
    try
    {
        watchdog = std::thread ([this] { watchdogRun(); });
    }
    catch (const std::system_error&)
    {
        enqueue (makeRecord ("mt.diag.watchdog_unavailable", identitySuffix() + " reason=thread_start_failed"));
    }
}

void MtDiagnosticsLog::watchdogRun()
{
    platform::setCurrentThreadOsName (watchdogThreadName);
    // State of one stall episode. Polls that see gaps of 260, 1010 and 3050 ms report warning,
    // severe and critical once each; a later gap of 20 ms writes the recovery with max_gap_ms=3050
    // and peak_severity=critical, then both are reset.
    auto last = StallSeverity::none;
    double maxGap = 0.0;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> hold (watchdogLock);
            if (watchdogSignal.wait_until (hold, std::chrono::steady_clock::now() + std::chrono::milliseconds (100),
                                           [this] { return watchdogStop; }))
                return;
        }
        const auto heartbeat = heartbeatMs.load();
        if (heartbeat <= 0.0)
            continue;

        const auto gap = std::max (0.0, platform::nowMs() - heartbeat);
        const auto severity = stallSeverityForGap (gap);
        maxGap = std::max (maxGap, gap);

        if (nextStallSeverity (last, severity) != StallSeverity::none)
        {
            const auto* scope = activeScope.load();
            juce::String fields;
            fields << "severity=" << stallSeverityName (severity) << " gap_ms=" << wholeMs (gap)
                   << " active_scope=" << (scope != nullptr ? scope : "none")
                   << " set_open=" << (setOpen.load() ? 1 : 0) << " " << identitySuffix();
            const auto record = makeRecord ("mt.stall", fields);
            // Written directly, a severe record can land in the file ahead of older lines still
            // queued, so file order is not strictly time order.
            if (severity == StallSeverity::warning)
                enqueue (record);
            else
                writeNow ({ record });
            last = severity;
            continue;
        }
        if (last == StallSeverity::none)
            continue;
        if (gap < 250.0)
        {
            enqueue (makeRecord ("mt.stall_recovered", "max_gap_ms=" + wholeMs (maxGap) + " peak_severity="
                                                           + stallSeverityName (last) + " " + identitySuffix()));
            last = StallSeverity::none;
            maxGap = 0.0;
        }
    }
}

void MtDiagnosticsLog::stop()
{
    {
        // The flag changes under the lock so the watchdog cannot miss the wake-up between its test
        // and its wait. Joining it first means no stall record of its own arrives after the writer
        // has ended.
        const std::lock_guard<std::mutex> hold (watchdogLock);
        watchdogStop = true;
    }
    watchdogSignal.notify_all();
    if (watchdog.joinable())
        watchdog.join();

    // Only the call that finds the log enabled goes on to the final counts; a repeated call or one
    // on a log never opened just ends what still runs.
    if (! enabled.exchange (false))
    {
        if (writer.joinable())
        {
            {
                const std::lock_guard<std::mutex> hold (queueLock);
                writerStop = true;
            }
            queueSignal.notify_all();
            writer.join();
        }
        return;
    }

    {
        const std::lock_guard<std::mutex> hold (queueLock);
        writerStop = true;
    }
    queueSignal.notify_all();
    if (writer.joinable())
        writer.join();

    std::int64_t droppedLeft = 0;
    {
        const std::lock_guard<std::mutex> hold (queueLock);
        droppedLeft = dropped;
        dropped = 0;
    }
    const std::lock_guard<std::mutex> hold (fileLock);
    if (file == juce::File())
        return;
    std::string tail;
    const auto add = [&] (const char* event, std::int64_t count) {
        if (count <= 0)
            return;
        const auto record = makeRecord (event, "count=" + juce::String (count) + " " + identitySuffix());
        tail.append (record.toRawUTF8(), record.getNumBytesAsUTF8());
        tail.push_back ('\n');
    };
    add ("mt.diag.dropped", droppedLeft);
    add ("mt.diag.write_failed", writeFailures);
    if (! tail.empty() && platform::appendRecordToFile (file, tail.data(), tail.size()))
        writeFailures = 0;
}

//==============================================================================
MtDiagnosticsSpan::MtDiagnosticsSpan (MtDiagnosticsLog* diagnostics, const char* spanName) : name (spanName)
{
    // With no log or a disabled one, `log` stays null for good and the span does nothing, even if
    // the log is opened meanwhile.
    if (diagnostics != nullptr && diagnostics->isEnabled())
    {
        log = diagnostics;
        previousScope = log->setActiveScope (spanName);
        startMs = platform::nowMs();
    }
}

MtDiagnosticsSpan::~MtDiagnosticsSpan()
{
    if (log == nullptr)
        return;
    // Restored before the suppressed test, so both kinds of ending put the outer label back.
    // Nested spans must end in reverse order, as each puts back the label it found.
    log->setActiveScope (previousScope);
    if (suppressed)
        return;
    juce::String extra ("result=");
    extra << (result != nullptr ? result : "ok");
    if (detail.isNotEmpty())
        extra << " " << detail;
    // With two details the fields read like name=load duration_ms=12.3 result=ok a=1 b=2, followed
    // by the identity.
    log->logSpan (name, platform::nowMs() - startMs, extra);
}

void MtDiagnosticsSpan::addDetail (const char* key, std::int64_t value)
{
    if (detail.isNotEmpty())
        detail << " ";
    detail << key << "=" << juce::String ((juce::int64) value);
}

} // namespace tarvelo
