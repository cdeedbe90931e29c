#pragma once

#include "audio/SampleBuffer.h"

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
// with lufsDb -200 and nonFinite set.
SampleBufferLevels analyseSampleBufferLevels (const SampleBuffer& buffer, double sampleRate);

// Largest absolute value of the signal interpolated at the three quarter
// positions between samples (8-tap windowed sinc), at least `startPeak`.
double estimateTruePeak4x (const SampleBuffer& buffer, float startPeak);

// A true peak louder than the stereo fold of `channelCount` channels could
// make from full-scale input, with 24 dB to spare.
bool isTruePeakImplausible (float truePeakDb, int channelCount);

} // namespace tarvelo
