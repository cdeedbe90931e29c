#pragma once

#include "audio/cache/SampleBuffer.h"
#include "audio/decode/DecodeStop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo
{

// The decoded audio of files auditioned on the preview player: whole files
// at the output device's rate, kept by path in least-recently-used order
// within a fixed budget, each carrying the file's title, artist and tempo
// tags. Separate from the cue pads' sample cache, so that auditioning never
// evicts show audio. An entry is protected (never evicted or purged) while a
// voice pins it, while it is the player's current entry, or while the in-use
// predicate says the preview mixer holds it.
//
// Owned by PreviewPlayerService. Used from the message thread (loads,
// lookups, rate changes) and the "PreviewPreload" thread (decodes ahead);
// the map lock is never held during a decode.
class PreviewSampleCache final
{
public:
    enum class LoadOutcome : int
    {
        Internal = 0,
        DecodeFailed = 1,
        RateStale = 2,
        NotResident = 3,
        Missing = 4,
    };

    static constexpr std::int64_t defaultBudgetBytes = 524288000;   // 500 MiB
    // A decode needing more stereo float frames than the budget holds is
    // refused before anything is allocated.
    static constexpr std::int64_t maxDecodeFrames = defaultBudgetBytes / 8;
    static constexpr int decodeBlockFrames = 4096;

    static const char* outcomeLogName (LoadOutcome outcome) noexcept;
    static juce::String outcomeText (LoadOutcome outcome);

    using InUsePredicate = std::function<bool (const SampleBuffer*)>;

    explicit PreviewSampleCache (std::int64_t budgetBytes = defaultBudgetBytes);
    ~PreviewSampleCache();

    // The core lookup: a resident entry at the cache rate, else (when
    // decodeWhenAbsent) a decode. shouldStop is asked between decode blocks;
    // a stopped decode gives Internal.
    SampleBuffer* getOrDecode (const juce::File& file, bool makeCurrent, bool decodeWhenAbsent, LoadOutcome& outcome,
                               double& seconds, const DecodeStopPredicate& shouldStop = {});
    // Made current; decodes only when mode is 1.
    SampleBuffer* acquire (const juce::File& file, int mode, LoadOutcome& outcome, double& seconds,
                           const DecodeStopPredicate& shouldStop = {});
    // Decodes when absent, without making it current.
    SampleBuffer* decodeForPreload (const juce::File& file, LoadOutcome& outcome, double& seconds,
                                    const DecodeStopPredicate& shouldStop = {});
    // The entry at the cache rate (outcome 0), else none: RateStale when the
    // file is held at another rate, NotResident when absent.
    SampleBuffer* lookupResident (const juce::File& file, LoadOutcome& outcome);
    bool isResident (const juce::File& file);

    // At least 8000 Hz. A change of more than 1 Hz purges every unprotected
    // entry; protected ones keep their old rate and read as RateStale.
    void setSampleRate (double hz);
    double getSampleRate() const noexcept { return rate.load(); }

    void releaseCurrent();
    std::int64_t bytesInUse() const;
    juce::String getCurrentPath() const;
    // Paths from the least to the most recently used.
    juce::StringArray residentPaths() const;

    void setDecodedHook (std::function<void()> hook);
    void setReleaseHook (std::function<void()> hook);
    // Installed once by the owner, before any other thread uses the cache.
    void setInUsePredicate (InUsePredicate predicate);

    static bool sameRate (double a, double b) noexcept { return std::abs (a - b) <= 1.0; }

private:
    struct DecodeResult
    {
        std::unique_ptr<SampleBuffer> buffer;
        LoadOutcome outcome = LoadOutcome::DecodeFailed;
    };

    DecodeResult decode (const juce::File& file, double cacheRate, const DecodeStopPredicate& shouldStop);
    bool isProtected (const juce::String& path, const SampleBuffer& buffer) const;
    void touch (const juce::String& path);
    void drop (std::map<juce::String, std::unique_ptr<SampleBuffer>>::iterator entry);
    void makeRoomFor (std::int64_t bytes);
    void purgeUnprotected();
    SampleBuffer* useEntry (SampleBuffer& buffer, const juce::String& path, bool makeCurrent, LoadOutcome& outcome,
                            double& seconds);

    juce::CriticalSection hookLock;
    std::function<void()> decodedHook, releaseHook;

    // Used by decodes only; each decode makes its own readers from it.
    juce::CriticalSection formatLock;
    juce::AudioFormatManager formats;

    std::atomic<double> rate { 48000.0 };

    mutable juce::CriticalSection mapLock;
    std::map<juce::String, std::unique_ptr<SampleBuffer>> entries;
    std::vector<juce::String> recency;
    std::int64_t usedBytes = 0;
    const std::int64_t budget;
    juce::String currentPath;
    InUsePredicate inUse;

    JUCE_DECLARE_NON_COPYABLE (PreviewSampleCache)
};

} // namespace tarvelo
