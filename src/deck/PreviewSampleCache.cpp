/*
 * Decodes audio files into whole stereo buffers at the cache's sample rate and keeps them in
 * memory by full path, under a byte budget. A request first looks in the map under mapLock,
 * decodes with that lock released, then takes it again and checks both map and rate once more
 * before inserting. Callers get raw pointers while the cache keeps ownership, so a buffer that is
 * pinned, current or reported in use is not dropped for room or on a rate change. The map, the
 * recency list, the byte count and the current path are guarded by mapLock; the two hooks have a
 * lock of their own.
 */
#include "deck/PreviewSampleCache.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/StereoFold.h"
#include "platform/FfmpegTagReader.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tarvelo
{
namespace
{
// The order of keys is their priority: the first key with a non-blank value wins, whatever the
// letter case of its name in the file. Returns an empty string when none has one.
juce::String readerTag (const juce::StringPairArray& values, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        for (const auto& name : values.getAllKeys())
            if (name.equalsIgnoreCase (key) && values[name].trim().isNotEmpty())
                return values[name].trim();
    return {};
}

std::int64_t bufferBytes (const SampleBuffer& buffer)
{
    // The cast comes first so that the whole product is 64-bit. One second of stereo at 48000 Hz
    // counts 2 * 48000 * 4 = 384000 bytes; the peaks are not counted.
    return (std::int64_t) buffer.audio.getNumChannels() * buffer.audio.getNumSamples() * (std::int64_t) sizeof (float);
}

// A reader of more than two channels read on from its start, folded to
// stereo through the fold every decode of the file takes, so the preview
// plays it as a pad and the deck do.
class FoldedReaderSource final : public juce::AudioSource
{
public:
    // Keeps a reference to the reader, which must outlive this source.
    explicit FoldedReaderSource (juce::AudioFormatReader& source) : reader (source), fold (stereoFoldFor (source)) {}

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        // Cleared first, so the region holds silence before anything is folded into it.
        info.clearActiveBufferRegion();
        if (info.numSamples <= 0)
            return;
        // The last argument keeps the allocation when a block is no larger than the one before, as
        // with a shorter final block.
        block.setSize ((int) reader.numChannels, info.numSamples, false, false, true);
        block.clear();
        reader.read (&block, 0, info.numSamples, position, true, true);
        // The source keeps its own place and cannot seek: blocks must be asked for in order, each
        // exactly once.
        position += info.numSamples;
        foldToStereo (block, info.numSamples, *info.buffer, info.startSample, fold);
    }

private:
    juce::AudioFormatReader& reader;
    const StereoFold fold;
    juce::AudioBuffer<float> block;
    juce::int64 position = 0;
};
} // namespace

const char* PreviewSampleCache::outcomeLogName (LoadOutcome outcome) noexcept
{
    switch (outcome)
    {
        case LoadOutcome::DecodeFailed: return "decode-failed";
        case LoadOutcome::RateStale: return "rate-stale";
        case LoadOutcome::NotResident: return "not-resident";
        case LoadOutcome::Missing: return "missing";
        // Internal shares the text after the switch with any value that is not listed, so the
        // function has an answer for every input.
        case LoadOutcome::Internal: break;
    }
    return "internal";
}

juce::String PreviewSampleCache::outcomeText (LoadOutcome outcome)
{
    switch (outcome)
    {
        case LoadOutcome::DecodeFailed: return "Cannot preview this file (unsupported or corrupt).";
        case LoadOutcome::RateStale: return "Preview unavailable at the current device sample rate.";
        case LoadOutcome::NotResident: return "Preview was cleared from memory. Load it again.";
        case LoadOutcome::Missing: return "File not found.";
        case LoadOutcome::Internal: break;
    }
    return "Preview unavailable right now. Try loading it again.";
}

PreviewSampleCache::PreviewSampleCache (std::int64_t budgetBytes) : budget (budgetBytes)
{
    registerAudioFormatSet (formats);
}

PreviewSampleCache::~PreviewSampleCache() = default;

SampleBuffer* PreviewSampleCache::acquire (const juce::File& file, int mode, LoadOutcome& outcome, double& seconds,
                                           const DecodeStopPredicate& shouldStop)
{
    // Mode 1 decodes a file that is not resident; any other mode only looks it up. Either way a
    // buffer that is found becomes the current one, and so is protected from eviction.
    return getOrDecode (file, true, mode == 1, outcome, seconds, shouldStop);
}

SampleBuffer* PreviewSampleCache::decodeForPreload (const juce::File& file, LoadOutcome& outcome, double& seconds,
                                                    const DecodeStopPredicate& shouldStop)
{
    // Does not make the buffer current, so a preload can be evicted again before anyone plays it.
    return getOrDecode (file, false, true, outcome, seconds, shouldStop);
}

SampleBuffer* PreviewSampleCache::lookupResident (const juce::File& file, LoadOutcome& outcome)
{
    // Looks only in memory: it neither decodes nor marks the entry as recently used, so asking
    // does not prolong its stay.
    const juce::ScopedLock sl (mapLock);
    const auto found = entries.find (file.getFullPathName());
    if (found == entries.end())
    {
        outcome = LoadOutcome::NotResident;
        return nullptr;
    }
    if (! sameRate (found->second->sampleRate, rate.load()))
    {
        outcome = LoadOutcome::RateStale;
        return nullptr;
    }
    // Internal also accompanies success here and in the other lookups: callers tell success by the
    // pointer, not by the outcome.
    outcome = LoadOutcome::Internal;
    return found->second.get();
}

bool PreviewSampleCache::isResident (const juce::File& file)
{
    LoadOutcome outcome;
    return lookupResident (file, outcome) != nullptr;
}

// The caller must hold mapLock, since this changes the recency list and the current path.
SampleBuffer* PreviewSampleCache::useEntry (SampleBuffer& buffer, const juce::String& path, bool makeCurrent,
                                            LoadOutcome& outcome, double& seconds)
{
    touch (path);
    outcome = LoadOutcome::Internal;
    seconds = buffer.lengthSeconds;
    if (makeCurrent)
        currentPath = path;
    return &buffer;
}

SampleBuffer* PreviewSampleCache::getOrDecode (const juce::File& file, bool makeCurrent, bool decodeWhenAbsent,
                                               LoadOutcome& outcome, double& seconds,
                                               const DecodeStopPredicate& shouldStop)
{
    outcome = LoadOutcome::DecodeFailed;
    seconds = 0.0;
    // Checked before the map, so a deleted file is reported as Missing even while its decoded
    // buffer is still resident.
    if (! file.existsAsFile())
    {
        outcome = LoadOutcome::Missing;
        return nullptr;
    }

    const auto path = file.getFullPathName();
    {
        const juce::ScopedLock sl (mapLock);
        const auto found = entries.find (path);
        if (found != entries.end() && sameRate (found->second->sampleRate, rate.load()))
            return useEntry (*found->second, path, makeCurrent, outcome, seconds);
        if (! decodeWhenAbsent)
        {
            outcome = found == entries.end() ? LoadOutcome::NotResident : LoadOutcome::RateStale;
            return nullptr;
        }
    }

    // No lock is held while decoding: the message thread can look up meanwhile.
    const double decodeRate = rate.load();
    // Two callers may decode the same file at once. The check after the decode gives the second
    // one the buffer already inserted, and its own is discarded.
    auto result = decode (file, decodeRate, shouldStop);
    if (result.buffer == nullptr)
    {
        outcome = result.outcome;
        return nullptr;
    }

    // Copied under hookLock and called outside it, so the hook can run long or replace itself
    // without blocking setDecodedHook.
    std::function<void()> hook;
    {
        const juce::ScopedLock sl (hookLock);
        hook = decodedHook;
    }
    if (hook)
        hook();

    const juce::ScopedLock sl (mapLock);
    const double nowRate = rate.load();
    auto found = entries.find (path);
    if (found != entries.end() && sameRate (found->second->sampleRate, nowRate))
        return useEntry (*found->second, path, makeCurrent, outcome, seconds);   // another caller decoded it first

    // For example, a decode begun at 44100 Hz that ends after a switch to 48000 Hz would play at
    // the wrong pitch, so it is thrown away.
    if (! sameRate (result.buffer->sampleRate, nowRate))
    {
        outcome = LoadOutcome::RateStale;   // the rate changed during the decode
        return nullptr;
    }
    if (found != entries.end())
    {
        // Held at an old rate: it survived the rate change's purge only while
        // protected. Once nothing holds it any more the new decode takes its place.
        if (isProtected (path, *found->second))
        {
            outcome = LoadOutcome::RateStale;
            return nullptr;
        }
        drop (found);
    }

    const auto bytes = bufferBytes (*result.buffer);
    // Room is made before the insertion, so the new buffer is not itself a candidate for eviction.
    makeRoomFor (bytes);
    // Taken before the move empties result.buffer; the buffer's address stays the same inside the
    // map.
    auto* inserted = result.buffer.get();
    entries.emplace (path, std::move (result.buffer));
    recency.push_back (path);
    usedBytes += bytes;
    outcome = LoadOutcome::Internal;
    seconds = inserted->lengthSeconds;
    if (makeCurrent)
        currentPath = path;
    return inserted;
}

PreviewSampleCache::DecodeResult PreviewSampleCache::decode (const juce::File& file, double cacheRate,
                                                             const DecodeStopPredicate& shouldStop)
{
    DecodeResult result;
    std::unique_ptr<juce::AudioFormatReader> reader;
    {
        // The format manager is shared by all decoding threads. The lock covers only the opening
        // of the file; each decode then works on its own reader.
        const juce::ScopedLock sl (formatLock);
        reader.reset (formats.createReaderFor (file));
    }
    if (reader == nullptr)
    {
        // The file may have vanished since the caller's check, which is reported differently from
        // one that cannot be read.
        result.outcome = file.existsAsFile() ? LoadOutcome::DecodeFailed : LoadOutcome::Missing;
        return result;
    }

    const double readerRate = reader->sampleRate;
    const auto sourceFrames = exactLengthInSamples (file, *reader, shouldStop);
    const double lengthSeconds = readerRate > 0.0 && sourceFrames > 0 ? (double) sourceFrames / readerRate : 0.0;
    // Rounded up so that the tail is kept: 1.00001 s at 48000 Hz is 48000.48 frames and becomes
    // 48001.
    const double wantedFrames = std::ceil (cacheRate * lengthSeconds);
    // Written as a negation so that a NaN is turned away as well.
    if (! (wantedFrames > 0.0) || reader->numChannels < 1)
        return result;   // nothing to play: DecodeFailed
    if (wantedFrames > (double) maxDecodeFrames)
    {
        // Refused before allocating: a crafted header must not take the machine's memory.
        juce::Logger::writeToLog ("[preview-decode] refused reason=too-long file=" + file.getFileName()
                                  + " frames=" + juce::String ((juce::int64) wantedFrames));
        return result;
    }
    const auto frames = (int) wantedFrames;

    auto buffer = std::make_unique<SampleBuffer>();
    buffer->sourcePath = file.getFullPathName();
    buffer->sampleRate = cacheRate;
    buffer->lengthSeconds = lengthSeconds;
    buffer->sourceLengthSeconds = lengthSeconds;
    buffer->sourceChannels = (std::int32_t) reader->numChannels;

    const auto tags = platform::readMediaTags (file);
    const auto& metadata = reader->metadataValues;
    // The tag reader's value comes first; the format reader's own metadata fills in only where
    // that is empty.
    buffer->title = tags.title.isNotEmpty() ? tags.title : readerTag (metadata, { "id3:title", "Title" });
    buffer->artist = tags.artist.isNotEmpty() ? tags.artist : readerTag (metadata, { "id3:artist", "Artist" });
    const auto bpmText = tags.bpmText.isNotEmpty() ? tags.bpmText : readerTag (metadata, { "id3:TBPM", "id3:bpm", "BPM" });
    buffer->bpm = platform::parseTempoTag (bpmText);

    try
    {
        buffer->audio.setSize (2, frames, false, true, false);
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory fails this one file with the default outcome instead of ending the
        // thread with an exception.
        juce::Logger::writeToLog ("[preview-decode] failed reason=out-of-memory file=" + file.getFileName());
        return result;
    }

    // Decoded (and resampled) block by block straight into the buffer: no
    // second whole copy, and a stopping thread ends between blocks. A mono or
    // stereo file is read as it is; one of more channels through its fold.
    const bool folds = reader->numChannels > 2;
    FoldedReaderSource folded (*reader);
    // At equal rates a frame's place in the file is its place in the buffer, so done serves as
    // both and no resampler is needed.
    if (readerRate == cacheRate)
    {
        for (int done = 0; done < frames; done += decodeBlockFrames)
        {
            if (stopRequested (shouldStop))
            {
                // Internal, not DecodeFailed: a stopped decode says nothing against the file. The
                // partial buffer is freed on return.
                result.outcome = LoadOutcome::Internal;
                return result;
            }
            const int count = std::min (decodeBlockFrames, frames - done);
            if (folds)
                folded.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer->audio, done, count));
            else
                reader->read (&buffer->audio, done, count, done, true, true);
        }
    }
    else
    {
        juce::AudioFormatReaderSource readerSource (reader.get(), false);
        juce::ResamplingAudioSource resampler (folds ? static_cast<juce::AudioSource*> (&folded) : &readerSource, false, 2);
        // Source frames used per output frame: 44100 Hz into a 48000 Hz cache gives 0.91875.
        resampler.setResamplingRatio (readerRate / cacheRate);
        resampler.prepareToPlay (decodeBlockFrames, cacheRate);
        for (int done = 0; done < frames; done += decodeBlockFrames)
        {
            if (stopRequested (shouldStop))
            {
                result.outcome = LoadOutcome::Internal;
                return result;
            }
            const int count = std::min (decodeBlockFrames, frames - done);
            juce::AudioSourceChannelInfo block (&buffer->audio, done, count);
            resampler.getNextAudioBlock (block);
        }
        resampler.releaseResources();
    }

    // Asked once more because the peaks run over the whole buffer, and a stop during the last
    // block would otherwise wait for them.
    if (stopRequested (shouldStop))
    {
        result.outcome = LoadOutcome::Internal;
        return result;
    }
    buffer->computeOverviewPeaks();
    buffer->computeFinePeaks();
    result.buffer = std::move (buffer);
    result.outcome = LoadOutcome::Internal;
    return result;
}

// Call with mapLock held, as it reads currentPath and inUse. The predicate runs under that lock,
// so it must not wait for a thread that needs the cache.
bool PreviewSampleCache::isProtected (const juce::String& path, const SampleBuffer& buffer) const
{
    return buffer.pinCount.load (std::memory_order_acquire) != 0 || path == currentPath
           || (inUse && inUse (&buffer));
}

void PreviewSampleCache::touch (const juce::String& path)
{
    // Removes the old place before appending, so a path stands in the list once, with the most
    // recently used at the end. path must not refer to an element of recency itself, which the
    // removal would overwrite.
    recency.erase (std::remove (recency.begin(), recency.end(), path), recency.end());
    recency.push_back (path);
}

void PreviewSampleCache::drop (std::map<juce::String, std::unique_ptr<SampleBuffer>>::iterator entry)
{
    // The size and the key are read from the entry, so the erase comes last. The iterator and the
    // buffer are gone afterwards.
    usedBytes -= bufferBytes (*entry->second);
    recency.erase (std::remove (recency.begin(), recency.end(), entry->first), recency.end());
    entries.erase (entry);
}

void PreviewSampleCache::makeRoomFor (std::int64_t bytes)
{
    // Evicts from the least recently used end until the new bytes fit: with a budget of 100, 90
    // used and 30 wanted, it goes on until at most 70 are used. If what remains is protected, the
    // loop runs out and the caller inserts anyway, so the budget can be exceeded.
    for (std::size_t i = 0; i < recency.size() && budget < usedBytes + bytes;)
    {
        const auto found = entries.find (recency[i]);
        if (found == entries.end())
        {
            recency.erase (recency.begin() + (std::ptrdiff_t) i);
            continue;
        }
        if (isProtected (found->first, *found->second))
        {
            ++i;
            continue;
        }
        drop (found);   // removes recency[i]
    }
}

void PreviewSampleCache::purgeUnprotected()
{
    for (auto it = entries.begin(); it != entries.end();)
    {
        // Taken before the drop, which invalidates it; erasing from a std::map leaves the other
        // iterators valid.
        auto next = std::next (it);
        if (! isProtected (it->first, *it->second))
            drop (it);
        it = next;
    }
}

void PreviewSampleCache::setSampleRate (double hz)
{
    // Rates under 8000 Hz, zero and negative ones included, count as 8000.
    const double wanted = std::max (hz, 8000.0);
    const double previous = rate.load();
    if (wanted == previous)
        return;
    const juce::ScopedLock sl (mapLock);
    // Stored under mapLock and before the purge, so a decode that finishes meanwhile sees the new
    // rate in its final check.
    rate.store (wanted);
    // Entries within 1 Hz of the new rate still play right: only a real change purges.
    if (! sameRate (previous, wanted))
        purgeUnprotected();
}

void PreviewSampleCache::releaseCurrent()
{
    std::function<void()> hook;
    {
        const juce::ScopedLock sl (hookLock);
        hook = releaseHook;
    }
    // Called with no lock held and while the path is still current, so the buffer stays protected
    // until the hook returns.
    if (hook)
        hook();
    const juce::ScopedLock sl (mapLock);
    // Only the protection ends here: the buffer stays resident until it is evicted or purged.
    currentPath.clear();
}

std::int64_t PreviewSampleCache::bytesInUse() const
{
    const juce::ScopedLock sl (mapLock);
    return usedBytes;
}

juce::String PreviewSampleCache::getCurrentPath() const
{
    const juce::ScopedLock sl (mapLock);
    return currentPath;
}

juce::StringArray PreviewSampleCache::residentPaths() const
{
    const juce::ScopedLock sl (mapLock);
    juce::StringArray paths;
    // Listed from the least to the most recently used, the order in which makeRoomFor considers
    // them.
    for (const auto& path : recency)
        if (entries.count (path) != 0)
            paths.add (path);
    return paths;
}

void PreviewSampleCache::setDecodedHook (std::function<void()> hook)
{
    const juce::ScopedLock sl (hookLock);
    decodedHook = std::move (hook);
}

void PreviewSampleCache::setReleaseHook (std::function<void()> hook)
{
    const juce::ScopedLock sl (hookLock);
    releaseHook = std::move (hook);
}

void PreviewSampleCache::setInUsePredicate (InUsePredicate predicate)
{
    // Set under mapLock because isProtected calls the predicate under it: the old one is not
    // running when it is replaced.
    const juce::ScopedLock sl (mapLock);
    inUse = std::move (predicate);
}

} // namespace tarvelo
