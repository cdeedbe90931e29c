/*
 * Answers how many frames a file decodes to, going from cheap sources to costly ones. Formats
 * other than MP3 take the reader's length capped by what the file's own structure holds; an MP3
 * takes the frame walk's count, then the table of known lengths, then an earlier measurement. The
 * table and the measurement cache are separate process-wide maps, each behind its own mutex. Only
 * probeExactLengthWithDecoder fills the cache, by running the installed decoder with the lock
 * released, while the other lookups just read what is there.
 */
#include "audio/decode/ExactAudioLength.h"

#include "audio/decode/HeldAudioLength.h"
#include "audio/decode/Mp3LengthProbe.h"
#include "audio/decode/WavChunkChecks.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <set>

namespace tarvelo
{

namespace
{
bool ratesMatch (double stored, double wanted)
{
    // A wanted rate of 0 or less matches any stored rate; otherwise the tolerance only absorbs
    // rounding, so 44100 never matches 48000.
    return wanted <= 0.0 || std::abs (stored - wanted) <= 1e-6;
}

bool isUsableEntry (std::int64_t frames, double rate)
{
    return frames > 0 && std::isfinite (rate) && rate > 0.0;
}

struct ExactLengthTable
{
    std::mutex lock;
    std::map<juce::String, ExactLengthEntry> entries;
};

ExactLengthTable& table()
{
    // Never deleted, so threads or static destructors that run late in the exit can still use it.
    static auto* t = new ExactLengthTable(); // kept until exit
    return *t;
}

// Identifies one state of a file: a changed size or write time makes an earlier measurement miss.
struct ProbeKey
{
    juce::String path;
    std::int64_t fileSize = 0;
    std::int64_t modifiedMs = 0;
};

ProbeKey probeKeyFor (const juce::File& file)
{
    return { file.getFullPathName(), file.getSize(), file.getLastModificationTime().toMilliseconds() };
}

struct ProbeEntry
{
    std::int64_t fileSize = 0;
    std::int64_t modifiedMs = 0;
    std::int64_t frames = 0;
    double sampleRate = 0.0;
};

// Lengths measured by decoding, one measurement per path at a time.
struct ExactLengthProbeCache
{
    std::mutex lock;
    std::map<juce::String, ProbeEntry> entries;
    // Paths being decoded right now. The thread that inserts a path is the one that erases it and
    // then signals `wake`.
    std::set<juce::String> inFlight;
    std::condition_variable wake;

    // Call with the lock held.
    std::int64_t cachedFrames (const ProbeKey& key, double rate) const
    {
        // 0 can stand for a miss because only entries of at least one frame are stored. A stale
        // entry stays in the map until the next measurement of its path overwrites it.
        const auto it = entries.find (key.path);
        if (it == entries.end() || it->second.fileSize != key.fileSize || it->second.modifiedMs != key.modifiedMs
            || ! ratesMatch (it->second.sampleRate, rate))
            return 0;
        return it->second.frames;
    }
};

ExactLengthProbeCache& probeCache()
{
    static auto* c = new ExactLengthProbeCache(); // kept until exit
    return *c;
}

// Null until a decoder is installed, and measuring then gives 0. The release store pairs with the
// acquire load in probeExactLengthWithDecoder.
std::atomic<ExactLengthDecoder> installedDecoder { nullptr };

bool isMp3 (const juce::File& file) { return file.hasFileExtension ("mp3"); }

bool probeIsUsable (const Mp3LengthProbe& probe, const juce::AudioFormatReader& reader)
{
    // A count at another rate than the reader's would be a wrong length for it, so the walk counts
    // only when the whole-number rates agree.
    return probe.frameCount >= 1 && probe.exact && probe.sampleRate == (std::int32_t) reader.sampleRate;
}
} // namespace

std::int64_t lengthHeldByFile (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const std::int64_t declared = reader.lengthInSamples;
    // What the readers step by: whole samples of every channel.
    const int frameBytes = (int) std::min<std::int64_t> (std::numeric_limits<int>::max(), (std::int64_t) reader.numChannels * reader.bitsPerSample / 8);
    std::int64_t held = 0;
    if (file.hasFileExtension ("wav;bwf"))
    {
        // The count from the chunks comes first, and the one from whole frames of `frameBytes`
        // only when that fails. Taking the smaller value means the file can shorten the declared
        // length but never extend it: 1,000,000 declared and 900,000 held give 900,000.
        if (exactWavLengthFromChunks (file, reader, held) || wavFramesHeldByFile (file, frameBytes, held))
            return std::min (declared, held);
    }
    else if (file.hasFileExtension ("aif;aiff;aifc"))
    {
        if (aiffFramesHeldByFile (file, frameBytes, held))
            return std::min (declared, held);
    }
    else if (file.hasFileExtension ("flac"))
    {
        if (flacFramesHeldByFile (file, held))
            return std::min (declared, held);
    }
    // Reached for other formats, and when the checks above could not establish a count.
    return declared;
}

std::int64_t exactLengthInSamples (const juce::File& file, const juce::AudioFormatReader& reader,
                                   const DecodeStopPredicate& shouldStop)
{
    if (! isMp3 (file))
        return lengthHeldByFile (file, reader);
    const auto probe = probeMp3ExactLength (file, shouldStop);
    if (probe.tooLarge)
        return reader.lengthInSamples;
    // From here on the walk was cut short, inexact or at another rate, so lengths stored at the
    // reader's rate are tried before the reader's own.
    if (probeIsUsable (probe, reader))
        return probe.totalSamples;
    if (const auto known = lookupKnownExactLength (file.getFullPathName(), reader.sampleRate); known > 0)
        return known;
    if (file.existsAsFile())
        if (const auto probed = lookupProbedExactLength (file, reader.sampleRate); probed > 0)
            return probed;
    return reader.lengthInSamples;
}

// Uses the walk alone for an MP3, without falling back on the table or the cache, so status 0
// never carries a remembered length.
ExactLengthResolution resolveExactLengthForReader (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (! isMp3 (file))
        return { 0, lengthHeldByFile (file, reader) };
    const auto probe = probeMp3ExactLength (file);
    if (probe.tooLarge)
        return { 1, 0 };
    if (probeIsUsable (probe, reader))
        return { 0, probe.totalSamples };
    return { 2, 0 };
}

juce::String exactLengthTableKey (const juce::String& path)
{
    return path;
}

void rememberExactLength (const juce::String& path, ExactLengthEntry entry)
{
    // An unusable entry is dropped and leaves any earlier one for the path in place.
    if (path.isEmpty() || ! isUsableEntry (entry.frames, entry.sampleRate))
        return;
    auto& t = table();
    const std::lock_guard<std::mutex> guard (t.lock);
    t.entries[exactLengthTableKey (path)] = entry;
}

void seedExactLengthCache (const std::vector<ExactLengthRow>& rows)
{
    // Built before locking, so lookups wait only for the swap. Of several rows with one path, the
    // last usable one wins.
    std::map<juce::String, ExactLengthEntry> fresh;
    for (const auto& row : rows)
        if (row.path.isNotEmpty() && isUsableEntry (row.frames, row.sampleRate))
            fresh[exactLengthTableKey (row.path)] = { row.frames, row.sampleRate };
    auto& t = table();
    {
        const std::lock_guard<std::mutex> guard (t.lock);
        t.entries.swap (fresh);
    }
    // `fresh` now holds the old map and is destroyed outside the lock.
}

void forgetExactLength (const juce::String& path)
{
    if (path.isEmpty())
        return;
    auto& t = table();
    const std::lock_guard<std::mutex> guard (t.lock);
    t.entries.erase (exactLengthTableKey (path));
}

void clearExactLengthCache()
{
    // Declared before the guard, so it is destroyed after the guard: the old entries are freed
    // with the lock already released.
    std::map<juce::String, ExactLengthEntry> old;
    auto& t = table();
    const std::lock_guard<std::mutex> guard (t.lock);
    t.entries.swap (old);
}

std::int64_t lookupKnownExactLength (const juce::String& path, double sampleRate)
{
    auto& t = table();
    const std::lock_guard<std::mutex> guard (t.lock);
    const auto it = t.entries.find (exactLengthTableKey (path));
    if (it == t.entries.end() || ! isUsableEntry (it->second.frames, it->second.sampleRate)
        || ! ratesMatch (it->second.sampleRate, sampleRate))
        return 0;
    return it->second.frames;
}

void setExactLengthDecoder (ExactLengthDecoder decoder)
{
    installedDecoder.store (decoder, std::memory_order_release);
}

std::int64_t lookupProbedExactLength (const juce::File& file, double sampleRate)
{
    if (! file.existsAsFile())
        return 0;
    const auto key = probeKeyFor (file);
    auto& cache = probeCache();
    const std::lock_guard<std::mutex> guard (cache.lock);
    return cache.cachedFrames (key, sampleRate);
}

std::int64_t probeExactLengthWithDecoder (const juce::File& file, double sampleRate,
                                          const DecodeStopPredicate& shouldStop)
{
    const auto decoder = installedDecoder.load (std::memory_order_acquire);
    if (decoder == nullptr || ! file.existsAsFile())
        return 0;

    // Taken before decoding, so that the size can be compared with the one found afterwards.
    auto key = probeKeyFor (file);
    auto& cache = probeCache();
    std::unique_lock<std::mutex> guard (cache.lock);
    for (;;)
    {
        // Asked again on every pass, since a waiter usually finds here what the other thread has
        // just stored.
        if (const auto frames = cache.cachedFrames (key, sampleRate); frames > 0)
            return frames;

        if (cache.inFlight.count (key.path) == 0)
        {
            cache.inFlight.insert (key.path);
            // Decoding a whole file takes long, so the lock is released meanwhile; the path in
            // `inFlight` keeps others from measuring the same file, while other paths go ahead.
            guard.unlock();
            double measuredRate = 0.0;
            const auto frames = decoder (file, measuredRate, shouldStop);
            const auto after = probeKeyFor (file);
            guard.lock();
            const bool stored = frames >= 1 && after.fileSize == key.fileSize && isUsableEntry (frames, measuredRate);
            if (stored)
                cache.entries[key.path] = { after.fileSize, after.modifiedMs, frames, measuredRate };
            // Erased after a failure too, or waiters would never get their turn to measure.
            cache.inFlight.erase (key.path);
            guard.unlock();
            cache.wake.notify_all();
            // A measurement at another rate is still cached: if 44100 was asked for and 48000
            // measured, this caller gets 0, but a later one asking for 48000 gets the frames.
            if (! stored || ! ratesMatch (measuredRate, sampleRate))
                return 0;
            return frames;
        }

        // Another thread measures this path: wait for it (a waiter whose
        // prober failed becomes the next prober).
        if (stopRequested (shouldStop))
            return 0;
        // The wait is bounded so that `shouldStop` is asked about every 250 ms, even while the
        // other thread is still decoding.
        cache.wake.wait_for (guard, std::chrono::milliseconds (250));
        // The file's details are read again without the lock, because the file may have changed
        // during the wait and the old key would then miss the new measurement.
        guard.unlock();
        key = probeKeyFor (file);
        guard.lock();
    }
}

} // namespace tarvelo
