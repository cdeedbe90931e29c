#pragma once

#include "audio/decode/DecodeStop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// The one place that says how many frames a file decodes to. For every
// format but MP3 it is the reader's own length, bounded by what the file
// really holds where a header may claim more than its bytes (WAV/BWF/RF64,
// AIFF, FLAC); an MP3's comes from a walk over its frames, else from the
// table the media library fills, else from lengths measured earlier by
// decoding the whole file.

// Measures a file by decoding it whole: frames (below 1 on failure) and the
// measured rate; gives up (0) when shouldStop answers true. One process-wide
// decoder, installed by every owner of a format set.
using ExactLengthDecoder = std::int64_t (*) (const juce::File& file, double& sampleRate,
                                             const DecodeStopPredicate& shouldStop);

struct ExactLengthEntry
{
    std::int64_t frames = 0;
    double sampleRate = 0.0;
};

struct ExactLengthRow
{
    juce::String path;
    std::int64_t frames = 0;
    double sampleRate = 0.0;
};

// status 0: exact, frames valid. 1: an MP3 over 256 MiB whose frames after
// the first were not walked. 2: an MP3 whose walk could not establish the
// length. frames is 0 unless status is 0.
struct ExactLengthResolution
{
    int status = 0;
    std::int64_t frames = 0;
};

// Frames at the reader's rate; 0 or less means unknown. Never decodes; a
// walk that shouldStop ends leaves the reader's own length.
std::int64_t exactLengthInSamples (const juce::File& file, const juce::AudioFormatReader& reader,
                                   const DecodeStopPredicate& shouldStop = {});
ExactLengthResolution resolveExactLengthForReader (const juce::File& file, const juce::AudioFormatReader& reader);

// The reader's length bounded by what the file holds: the data a WAV/BWF
// file's chunks and an AIFF file's SSND chunk really carry, and the frames
// a FLAC file's last complete frame ends at. Other formats: the reader's.
std::int64_t lengthHeldByFile (const juce::File& file, const juce::AudioFormatReader& reader);

// The process-wide table of known lengths (written by the media library).
// Keyed by the exact path: on Linux, paths that differ in case name
// different files.
juce::String exactLengthTableKey (const juce::String& path);
void rememberExactLength (const juce::String& path, ExactLengthEntry entry);
void seedExactLengthCache (const std::vector<ExactLengthRow>& rows);
void forgetExactLength (const juce::String& path);
void clearExactLengthCache();
// Frames stored for the path; rate 0 or less accepts any stored rate.
std::int64_t lookupKnownExactLength (const juce::String& path, double sampleRate);

void setExactLengthDecoder (ExactLengthDecoder decoder);

// Lengths measured by the decoder, valid while the file keeps its size and
// last-write time.
std::int64_t lookupProbedExactLength (const juce::File& file, double sampleRate);
// Measures the file with the installed decoder unless a valid measurement is
// cached; one measurement per path at a time (others wait for it). A
// measurement during which the file changed size is not kept and gives 0,
// as does one that shouldStop ends (the next caller measures again).
std::int64_t probeExactLengthWithDecoder (const juce::File& file, double sampleRate,
                                          const DecodeStopPredicate& shouldStop = {});

} // namespace tarvelo
