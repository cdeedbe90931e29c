#pragma once

#include "analysis/WaveformPeaks.h"
#include "audio/decode/AutoTrimSilence.h"

#include <functional>

namespace tarvelo
{

// What the ingest loudness gate found in one file: the verdict on its
// loudness, its waveform peaks and its leading and trailing silence, all
// from one decode pass. A plain value the importing thread owns.
struct IngestLoudnessResult
{
    bool decided = false;          // the loudness was measured, or non-finite frames were seen
    WaveformPeaksResult peaks;     // the waveform of the same pass
    bool loudnessValid = false;    // measured and plausible: lufsDb and truePeakDb may be stored
    float lufsDb = -200.0f;        // to store; -200: not measured
    float truePeakDb = 0.0f;       // to store
    bool trimFound = false;        // the silence detector ran and delivered trim
    AutoTrimSilenceResult trim;
    std::int64_t framesRead = 0;
    int channels = 0;
    float measuredLufsDb = -200.0f;  // as measured, before any reset
    float measuredTruePeakDb = 0.0f; // as measured, before any reset
    bool nonFinite = false;          // fault: a frame held a NaN or an infinity
    bool finiteImplausible = false;  // fault: the loudness lies above the plausibility limit
    bool truePeakImplausible = false; // fault: true peak above +24 dBTP with a plausible loudness

    // The pass reached a verdict and built the peaks: what an import needs
    // before it can judge the file at all.
    bool isUsable() const noexcept { return decided && peaks.valid; }

    // Reports a fault of this result to the loudness-fault journal (owner
    // "ingest"); nothing when no fault flag is set or no journal is there.
    // `subject` names the measured file.
    void postFault (const juce::String& subject) const;
};

// Answers true when the measurement is to stop.
using IngestCancelQuery = std::function<bool()>;

// Measures `lengthFrames` frames of the reader (the caller's exact length of
// the file) in one pass: loudness and true peak over every channel, peaks
// of the mean of the first two, and, for files of at most 33554432 samples,
// the silence trim. Refuses rates that are not finite, not above 0 or above
// 768000, channel counts outside 1..64, and lengths of 0 or above
// 805306368 samples; a cancel (asked before every block) or a read that
// stops more than 16384 frames or three quarters of the file short leaves
// the result undecided. A block that fails to read is measured up to its
// longest readable prefix. Never throws for bad input; runs on the caller's
// worker thread and shares nothing.
IngestLoudnessResult runIngestLoudnessGate (juce::AudioFormatReader& reader, std::int64_t lengthFrames,
                                            const IngestCancelQuery& isCancelled);

// Frames one decode block holds for `channels` channels, keeping its buffer
// within 16 MiB: 65536 for 1 to 63 channels, 65516 for 64; 0 when none fit.
int ingestDecodeBlockFrames (int channels);

// The silence-trim settings of the gate: -50 dBFS, 5 ms windows, 8 ms kept
// before the sound and 40 ms after it, 4 ms the shortest trim.
AutoTrimSilenceOptions ingestTrimOptions();

} // namespace tarvelo
