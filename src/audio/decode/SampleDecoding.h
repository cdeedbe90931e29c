#pragma once

#include "audio/decode/DecodeStop.h"
#include "audio/cache/SampleBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tarvelo
{

class SampleCache;

// Turning source files into stereo float buffers at the device rate: full
// buffers (the whole file, with summaries and loudness figures) and hot-start
// heads (the first part of the playable range). They run on preload workers
// and, for a synchronous decode at trigger time, on the message thread; each
// caller brings its own format manager. No function throws, for a bad file
// or for memory running out: every failure is a null result.
//
// Files are read through openDecodeSource (a damaged MP3 through the FFmpeg
// layer), folded to stereo (the standard downmix for declared 5.1 and 7.1
// layouts) and resampled to the device rate by libswresample's high-quality
// filter.

// Part of a full buffer to copy into a head.
struct HeadWindow
{
    bool ok = false;
    std::int64_t startFrame = 0;
    std::int32_t frames = 0;
};

// The disk cache's copy when it has one for this content at this rate (no
// decode at all), else a full decode carrying the content key so that
// storing it in the cache queues its disk write. A metadata file rejected as
// implausible, or any cache file whose structure is damaged, is deleted.
std::unique_ptr<SampleBuffer> loadCachedOrDecodeFull (const SampleCache& cache, const juce::File& source,
                                                      double deviceRate, juce::AudioFormatManager& formats,
                                                      const DecodeStopPredicate& shouldStop = {});

// The whole file folded to stereo and resampled to deviceRate, with its
// overview summary and loudness figures. Null when the file cannot be read,
// is empty, would not fit 2^31 - 1 frames, needs more memory than the
// machine can give (DecodeMemoryReservation), an allocation failed, or
// shouldStop answered true (it is asked between blocks of every long step).
// The last three are logged: "[decode] refused reason=too-long ...",
// "[decode] refused reason=insufficient-memory ...", "[decode] failed
// reason=out-of-memory ...". Off the message thread, an MP3 whose length
// nothing knows yet is measured first (openDecodeSource).
std::unique_ptr<SampleBuffer> decodeFullSampleBuffer (juce::AudioFormatManager& formats, const juce::File& source,
                                                      double deviceRate, const DecodeStopPredicate& shouldStop = {});

// At most maxHeadFrames frames of the playable range [trimStartMs, trimEndMs)
// (trimEndMs < 0: to the end), reading only what that needs. Files shorter
// than thresholdSeconds (when above 0) get no head and set *skippedBelowThreshold.
// An MP3 whose length the media library knows is not walked to learn it
// (openDecodeSourceOfKnownLength). Logs "[hotstart] head decode ..." lines.
std::unique_ptr<SampleBuffer> decodeHeadSampleBuffer (juce::AudioFormatManager& formats, const juce::File& source,
                                                      double deviceRate, std::int32_t maxHeadFrames,
                                                      std::int32_t trimStartMs, std::int32_t trimEndMs,
                                                      double thresholdSeconds, bool* skippedBelowThreshold = nullptr);

HeadWindow computeHeadWindow (double sampleRate, std::int32_t totalFrames, std::int32_t trimStartMs,
                              std::int32_t trimEndMs, std::int32_t maxFrames);

// A head cut out of a full buffer already in memory (no decode).
std::unique_ptr<SampleBuffer> synthesizeHeadFromFull (const SampleBuffer& full, std::int32_t trimStartMs,
                                                      std::int32_t trimEndMs, std::int32_t maxHeadFrames);

// Adds `frames` frames of `source` (any channel count) into `stereo` at
// destFrame with the plain fold: mono goes to both sides; channels 0 and 1
// go left and right, every further even channel is added left and odd
// channel right at half gain.
void foldToStereo (const juce::AudioBuffer<float>& source, int frames, juce::AudioBuffer<float>& stereo, int destFrame);

// Output frames of a resample: floor(frames × deviceRate / sourceRate), at least 1.
std::int64_t resampledFrameCount (std::int64_t frames, double sourceRate, double deviceRate);

// Resamples the two channels of `input` (its first inputFrames frames;
// silence after them) from sourceRate to targetRate into all of `output`,
// whose frame count says how many to make, through platform::FfmpegResampler:
// output frame k lies at input time k × sourceRate / targetRate. False when
// the resampler cannot be made or shouldStop answered true.
bool resampleStereo (const juce::AudioBuffer<float>& input, int inputFrames, double sourceRate, double targetRate,
                     juce::AudioBuffer<float>& output, const DecodeStopPredicate& shouldStop = {});

} // namespace tarvelo
