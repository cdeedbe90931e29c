#pragma once

#include "audio/decode/DecodeStop.h"
#include "audio/cache/SampleBuffer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

// The on-disk sample cache: one entry per source content, three files named
// after a key made from the source's bytes.
//   <root>/audio/<key>.pcm       "TVPC" v2: int32 channels, int32 rate, int64
//                                 frames, then interleaved float32 samples
//   <root>/waveforms/<key>.wf    "TVWF" v2: int32 buckets, int32 reserved,
//                                 then the overview minima and maxima
//   <root>/meta/<key>.json       rate, length, loudness figures, source path
// Every writer goes through a temporary sibling and replaces the target
// whole, so a reader sees either the old or the new complete file.
// Readers return false on any mismatch. When `damaged` is given it is set for
// a file whose structure is wrong (magic, version, size, or unparsable text):
// such an entry can never hit and its files should be removed. A rate that
// does not match the device is an ordinary miss and leaves `damaged` clear.

// 16 lower-case hex digits of a 64-bit FNV-1a hash over the file's bytes,
// mixed with its size; empty when the file is missing or unreadable, or when
// shouldStop answered true (it is asked once per 64 KiB block).
juce::String computeMediaCacheKey (const juce::File& source, const DecodeStopPredicate& shouldStop = {});

juce::File mediaCacheAudioFile (const juce::File& root, const juce::String& key);
juce::File mediaCacheWaveformFile (const juce::File& root, const juce::String& key);
juce::File mediaCacheMetaFile (const juce::File& root, const juce::String& key);

// True for a name this cache writes into the folder of that extension
// (".pcm", ".wf" or ".json"): a key of 16 hex digits, or a temporary sibling
// a write left behind (key, "_temp", hex digits), with that extension.
bool isMediaCacheFileName (const juce::String& fileName, const juce::String& extension);

// Deletes the cache's own files under `root` (its "audio", "waveforms" and
// "meta" folders) and nothing else: whatever else the operator keeps in a
// folder chosen as the root stays, sub-folders included. The three folders
// themselves stay too, as the cache laid them out. Safe from any thread;
// returns the number of files deleted.
int clearMediaCacheFolder (const juce::File& root);


// Writes the samples block by block; when shouldStop answers true between
// blocks the write is abandoned (false, temporary file removed, target
// untouched).
bool writeMediaCachePcm (const juce::File& target, const juce::AudioBuffer<float>& audio,
                         double sampleRate, const std::function<bool()>& shouldStop = {});

// Fills only `audio` of the buffer; rate and figures come from the metadata.
bool readMediaCachePcm (const juce::File& file, SampleBuffer& into, double deviceRate,
                        bool* damaged = nullptr);

bool writeMediaCacheWaveform (const juce::File& target, const std::vector<float>& mins,
                              const std::vector<float>& maxs);
bool readMediaCacheWaveform (const juce::File& file, std::vector<float>& mins,
                             std::vector<float>& maxs, bool* damaged = nullptr);

bool writeMediaCacheMeta (const juce::File& target, const SampleBuffer& buffer);

// `rejected` is set when the stored true peak is implausible for an unknown
// channel count: the caller deletes that file so the next store rewrites it.
bool readMediaCacheMeta (const juce::File& file, SampleBuffer& into, double deviceRate,
                         bool* rejected = nullptr, bool* damaged = nullptr);

} // namespace tarvelo
