#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// What decoding a library file again measured, for the re-analysis run:
// status 0 decoded, 1 skipped (a file not decoded now: an MP3 too large to
// walk, a WAV whose data chunk is shorter than its header says), 2 failed;
// the facts with the meanings of a staged import; the time each phase took
// (microseconds) and how often the file was opened and read whole. A
// skipped or failed result keeps the initial facts and the timings so far.
// Made on re-analysis workers (the media library decodes, the re-analysis
// coordinator carries it to the message thread); a plain value.
struct ReanalysisDecode
{
    std::int32_t status = 2;
    std::int32_t sampleRate = 0, channels = 0, durationMs = 0;
    std::int64_t frames = 0;
    bool loudnessVerified = false;
    float lufs = -200.0f, truePeakDb = 0.0f;
    bool truePeakImplausible = false;
    bool autoTrimMeasured = false;
    std::int32_t autoTrimStartMs = 0, autoTrimEndMs = -1;
    juce::String waveformFingerprint;
    juce::MemoryBlock overviewPayload, seekerPayload, detailPayload;

    std::int64_t preflightUs = 0, readerOpenUs = 0, metadataUs = 0, mpegScanUs = 0, wavLengthUs = 0, decodePassUs = 0,
                 fingerprintUs = 0, packUs = 0;
    std::int32_t readerOpens = 0, fullFileReads = 0;
};

// What re-analysis writes back: the measured facts of a ReanalysisDecode.
struct RecomputedAnalysis
{
    std::int32_t sampleRate = 0, channels = 0, durationMs = 0;
    std::int64_t frames = 0;
    bool loudnessVerified = false;
    float lufs = -200.0f, truePeakDb = 0.0f;
    bool truePeakImplausible = false;
    bool autoTrimMeasured = false;
    std::int32_t autoTrimStartMs = 0, autoTrimEndMs = -1;
    juce::String waveformFingerprint;
    juce::MemoryBlock overviewPayload, seekerPayload, detailPayload;

    static RecomputedAnalysis from (const ReanalysisDecode& d)
    {
        return { d.sampleRate, d.channels, d.durationMs, d.frames, d.loudnessVerified, d.lufs, d.truePeakDb,
                 d.truePeakImplausible, d.autoTrimMeasured, d.autoTrimStartMs, d.autoTrimEndMs,
                 d.waveformFingerprint, d.overviewPayload, d.seekerPayload, d.detailPayload };
    }
};

} // namespace tarvelo
