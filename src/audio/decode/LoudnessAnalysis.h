#pragma once

#include "audio/cache/SampleBuffer.h"
#include "model/LoudnessBounds.h"

namespace tarvelo
{

// Level figures of a decoded buffer in dB. -120 is the floor of peak, RMS and
// true peak; -200 in lufsDb means not measured or rejected.
struct SampleBufferLevels
{
    float peakDb = -120.0f;
    float rmsDb = -120.0f;
    float lufsDb = -120.0f;
    float truePeakDb = -120.0f;
    bool nonFinite = false;
};

inline constexpr float levelFloorDb = -120.0f;
inline constexpr float loudnessNotMeasuredDb = -200.0f;

// Sample peak, RMS over all samples, integrated loudness (K-weighted, 400 ms
// blocks with 75 % overlap, gated at -70 LUFS and 10 LU below) and 4× true
// peak of the buffer's samples. A NaN or infinite sample yields the floors
// with lufsDb -200 and nonFinite set. When shouldStop answers true (asked
// every 64 Ki frames) the figures are incomplete and must not be used.
SampleBufferLevels analyseSampleBufferLevels (const SampleBuffer& buffer, double sampleRate,
                                              const DecodeStopPredicate& shouldStop = {});

// Largest absolute value of the signal interpolated at the three quarter
// positions between samples (three phases of an 8-tap raised-cosine
// windowed sinc, each normalised to unit gain at DC), at least `startPeak`.
double estimateTruePeak4x (const SampleBuffer& buffer, float startPeak, const DecodeStopPredicate& shouldStop = {});

} // namespace tarvelo
