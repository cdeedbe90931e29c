/*
 * Builds one-line JSON records of refused loudness figures and adds them to a file that several
 * processes share. Each record method fills an object under the mutex and hands it to append,
 * which formats it for appendLines, where all writing is done. There the named lock covers trim
 * and append together; without it the line joins waitingLines and goes out ahead of a later one.
 * open must name a file first, or records are discarded. PendingLoudnessFaults holds faults back
 * until flush passes them to the registered journal.
 */
#include "runtime/LoudnessFaultJournal.h"

#include "platform/AppendFile.h"
#include "platform/AtomicFileWrite.h"
#include "platform/PathText.h"
#include "platform/ProgramVersion.h"
#include "runtime/RuntimeFiles.h"

#include <string>

namespace tarvelo
{
namespace
{
// A trim reads at most this much from the end of the journal: far more than
// 1200 records, and bounded however large a damaged file has grown.
constexpr std::int64_t trimReadLimitBytes = 8 * 1024 * 1024;

// Reads the last `limit` bytes of a file; `whole` tells whether that was all
// of it.
juce::String readTail (const juce::File& file, std::int64_t size, std::int64_t limit, bool& whole)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    whole = size <= limit;
    // The window can start in the middle of a line or even of a UTF-8 character: a 600000-byte
    // file with a limit of 524288 is read from byte 75712. Callers drop that first piece with
    // afterFirstLineBreak when `whole` is false.
    if (! whole)
        in.setPosition (size - limit);
    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, (ssize_t) std::min (size, limit));
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

// The text after the first line break (the rest of a line cut by the window).
juce::String afterFirstLineBreak (const juce::String& text)
{
    const int lf = text.indexOfChar ('\n');
    return lf < 0 ? juce::String() : text.substring (lf + 1);
}

std::pair<const char*, const char*> sampleCacheTexts (int kind)
{
    switch (kind)
    {
        case 1: return { "non-finite", "samplecache-neutralized" };
        case 2: return { "finite-implausible", "samplecache-neutralized" };
        case 3: return { "cache-persisted-implausible", "samplecache-neutralized" };
        case 4: return { "true-peak-implausible", "loudness-unverified" };
        default: return { "unknown", "samplecache-neutralized" };
    }
}
} // namespace

std::atomic<LoudnessFaultJournal*> LoudnessFaultJournal::registered { nullptr };

LoudnessFaultJournal::LoudnessFaultJournal() : applicationVersion (platform::programVersion()) {}

LoudnessFaultJournal::~LoudnessFaultJournal()
{
    const std::lock_guard<std::recursive_mutex> hold (lock);
    // An empty line makes appendLines a pure flush of what is waiting.
    if (! waitingLines.isEmpty())
        appendLines ({});
}

int LoudnessFaultJournal::waitingRecordCount() const
{
    const std::lock_guard<std::recursive_mutex> hold (lock);
    return waitingLines.size();
}

void LoudnessFaultJournal::open (const juce::File& f)
{
    const std::lock_guard<std::recursive_mutex> hold (lock);
    // Records waiting for the old file's lock go to it first.
    if (! waitingLines.isEmpty() && f != file)
        appendLines ({});
    waitingLines.clear();
    file = f;
    crossProcessLock.reset();
    // A default File closes the journal: there is no named lock and append returns early.
    // Otherwise the folder must be there before the lock, which keeps its file in it.
    if (file != juce::File())
    {
        file.getParentDirectory().createDirectory();
        crossProcessLock = std::make_unique<platform::NamedLock> (lockName, file.getParentDirectory());
    }
}

juce::File LoudnessFaultJournal::getFile() const
{
    const std::lock_guard<std::recursive_mutex> hold (lock);
    return file;
}

void LoudnessFaultJournal::setInstance (LoudnessFaultJournal* journal)
{
    registered.store (journal);
    ILoudnessFaultJournal::registerInstance (journal);
}

LoudnessFaultJournal* LoudnessFaultJournal::instance() noexcept
{
    return registered.load();
}

juce::String loudnessSubjectName (const juce::String& path)
{
    return platform::lastPathPart (path);
}

void LoudnessFaultJournal::recordFault (const LoudnessFault& fault)
{
    const std::lock_guard<std::recursive_mutex> hold (lock);
    auto* record = new juce::DynamicObject();
    record->setProperty ("ts", formatRuntimeTime (runtimeNowMs()));
    record->setProperty ("v", applicationVersion);
    record->setProperty ("owner", fault.owner);
    record->setProperty ("reason", fault.reason);
    record->setProperty ("action", fault.action);
    record->setProperty ("geometry", fault.geometry);
    record->setProperty ("channels", fault.channels);
    record->setProperty ("lufs", (double) fault.lufs);
    record->setProperty ("true_peak", (double) fault.truePeak);
    record->setProperty ("subject", loudnessSubjectName (fault.subject));
    append (record);
}

void LoudnessFaultJournal::recordPersistedRepair (const PersistedRepair& repair)
{
    const std::lock_guard<std::recursive_mutex> hold (lock);
    juce::Array<juce::var> ids;
    // Only the first eight ids are listed, while count is written as given: with 20 ids and count
    // 20, the record has count 20 and 8 names.
    for (int i = 0; i < juce::jmin (8, repair.sampleIds.size()); ++i)
        ids.add (loudnessSubjectName (repair.sampleIds[i]));

    auto* record = new juce::DynamicObject();
    record->setProperty ("ts", formatRuntimeTime (runtimeNowMs()));
    record->setProperty ("v", applicationVersion);
    record->setProperty ("owner", "persisted-repair");
    record->setProperty ("store", repair.store);
    record->setProperty ("action", repair.action);
    record->setProperty ("count", repair.count);
    record->setProperty ("sample_ids", ids);
    append (record);
}

void LoudnessFaultJournal::append (juce::DynamicObject* record)
{
    // The var takes a reference to the ref-counted object, so the caller's raw pointer is released
    // on every path; this has to come before the early return.
    const juce::var value (record);
    if (file == juce::File() || crossProcessLock == nullptr)
        return;
    appendLines (juce::JSON::toString (value, true) + "\n");
}

void LoudnessFaultJournal::appendLines (const juce::String& line)
{
    if (file == juce::File() || crossProcessLock == nullptr)
        return;
    // The caller still holds the mutex here, so other journal calls in this process can wait out
    // the same two seconds.
    const platform::NamedLock::ScopedHold crossProcess (*crossProcessLock, lockWaitMs);
    if (! crossProcess)
    {
        if (line.isNotEmpty())
            waitingLines.add (line);
        // The oldest go first: with 256 waiting, one more record makes 257 and the first is
        // removed.
        if (waitingLines.size() > maxWaitingRecords)
            waitingLines.removeRange (0, waitingLines.size() - maxWaitingRecords);
        return;
    }

    // Measured under the named lock, so the size includes what other processes appended. Size only
    // triggers the trim, the line count decides what stays, and the new text is added afterwards.
    const auto size = file.getSize();
    if (file.existsAsFile() && size > sizeLimitBytes)
    {
        bool whole = true;
        auto text = readTail (file, size, trimReadLimitBytes, whole);
        if (! whole)
            text = afterFirstLineBreak (text);
        auto lines = juce::StringArray::fromLines (text);
        // The closing line break leaves an empty last entry, which would otherwise take one of the
        // 1200 places.
        while (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
            lines.remove (lines.size() - 1);
        if (lines.size() > lineLimit)
            lines.removeRange (0, lines.size() - lineLimit);
        // Kept lines end in CRLF while appended ones end in LF, so a reader of this file has to
        // accept both, as fromLines does.
        const auto kept = lines.joinIntoString ("\r\n") + "\r\n";
        juce::String error;
        platform::writeBytesAtomically (file, kept.toRawUTF8(), kept.getNumBytesAsUTF8(), error);
    }

    // The waiting records first, in the order they came, in one write.
    auto text = waitingLines.joinIntoString ({});
    text << line;
    // Cleared whatever the write returns, so a failed append drops the waiting records along with
    // the new one.
    waitingLines.clear();
    platform::appendRecordToFile (file, text);
}

LoudnessJournalSummary LoudnessFaultJournal::readSummary() const
{
    // Takes only the mutex, not the named lock, and counts what is on disk: records in
    // waitingLines are not in the figure.
    const std::lock_guard<std::recursive_mutex> hold (lock);
    LoudnessJournalSummary summary;
    if (file == juce::File() || ! file.existsAsFile())
        return summary;

    summary.sizeBytes = file.getSize();
    bool whole = true;
    auto text = readTail (file, summary.sizeBytes, summaryWindowBytes, whole);
    if (! whole)
    {
        text = afterFirstLineBreak (text);
        summary.truncated = true;
    }
    const auto lines = juce::StringArray::fromLines (text);
    if (lines.size() > summaryLineLimit)
        summary.truncated = true;
    for (int i = 0; i < juce::jmin (summaryLineLimit, lines.size()); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty())
            continue;
        // Damaged lines and JSON that is not an object are passed over without a sign.
        juce::var parsed;
        if (juce::JSON::parse (line, parsed).wasOk() && isJsonObject (parsed))
            ++summary.records;
    }
    return summary;
}

void recordLoudnessFault (int kind, float lufs, std::int32_t channels, const juce::String& subject, float truePeak)
{
    auto* journal = LoudnessFaultJournal::instance();
    if (journal == nullptr)
        return;
    const auto [reason, action] = sampleCacheTexts (kind);
    LoudnessFault fault;
    fault.owner = "samplecache";
    fault.reason = reason;
    fault.action = action;
    fault.geometry = "folded";
    fault.channels = channels;
    fault.lufs = lufs;
    fault.truePeak = truePeak;
    fault.subject = subject;
    journal->recordFault (fault);
}

juce::String loudnessFaultSummaryText (const LoudnessJournalSummary& summary)
{
    if (summary.records <= 0)
        return {};
    return "Loudness faults recorded (" + juce::String (summary.records)
         + "). Use Export Diagnostics... to share with support.";
}

bool PendingLoudnessFaults::add (const Entry& entry)
{
    // The first fault of a cue pad is kept. This test precedes the capacity test, so a repeat is
    // refused without raising dropped even when the list is full.
    for (int i = 0; i < count; ++i)
        if (entries[(std::size_t) i].cartId == entry.cartId)
            return false;
    if (count >= capacity)
    {
        ++dropped;
        return false;
    }
    entries[(std::size_t) count++] = entry;
    return true;
}

void PendingLoudnessFaults::flush (const ValidityCheck& isCurrent)
{
    for (int i = 0; i < count; ++i)
    {
        auto& e = entries[(std::size_t) i];
        // An empty check accepts nothing, so the entries are then discarded unrecorded.
        if (isCurrent && isCurrent (e.cartId, e.ownerToken, e.subject))
            recordLoudnessFault (e.kind, e.lufs, e.channels, e.subject, e.truePeak);
        e = Entry {};
    }
    count = 0;
}

} // namespace tarvelo
