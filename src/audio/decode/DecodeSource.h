#pragma once

#include "audio/decode/DecodeStop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace tarvelo
{

// The reader a decode reads a file through, and the frames the file holds.
struct DecodeSource
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The exact length at the reader's rate; 0 or less: unknown.
    std::int64_t frames = 0;
    // An MP3 that FFmpeg's demuxing reader serves (a damaged one).
    bool ffmpegServesMp3 = false;
};

// Opens `file` for decoding through `formats`.
//
// Every file but an MP3 goes to the format set's reader, with the length of
// exactLengthInSamples (bounded by what the file holds).
//
// An MP3 that the frame walk found whole (and that no earlier measurement
// found to hold frames that do not decode) goes to Mp3FrameReader, over the
// walk's frame index: FFmpeg's decoder on the counted frames, the walk's
// count its length. Without FFmpeg's decoder, or when the first frame does
// not decode, such a file goes to JUCE's reader when that opens it and the
// file starts with its first frame at the reader's rate; so does a file
// over 256 MiB (with the reader's own length). Otherwise, when JUCE's
// reader refuses it, bytes
// stand before the first frame (JUCE would take a Xing frame there for
// audio), the walk met damage (holes, a cut-off end, another format under
// an .mp3 name), or an earlier measurement found fewer frames than the walk
// counted (frames whose contents do not decode), the
// FFmpeg layer serves it with the program's MP3 frame convention: every
// frame's samples, no gapless trimming. Its length is then the one the
// table or an earlier measurement knows, else, when `mayMeasure`, a
// measurement by probeExactLengthWithDecoder (a whole decode through the
// same layer, stopped by shouldStop), else the walk's count or the
// container's estimate. Each such choice is logged: "[decode] mp3
// reader=ffmpeg reason=... frames=... measured=... path=...".
//
// An MP3 in which the walk found no two frames in a row (random bytes, or
// another format under an .mp3 name) is never served by JUCE's reader, which
// would guess a length from the file's size and decode nothing: only by the
// FFmpeg layer, and, where measuring is allowed, only when its decoder finds
// frames in it. Otherwise it is unreadable ("[decode] mp3 refused
// reason=no-valid-frame").
//
// No reader (null) when no reader opens the file or shouldStop answered true.
DecodeSource openDecodeSource (juce::AudioFormatManager& formats, const juce::File& file, bool mayMeasure,
                               const DecodeStopPredicate& shouldStop = {});

// True for the MP3 readers that decode every counted frame (Mp3FrameReader,
// JUCE's): one that fails reading a file is replaced by
// openMp3ThroughFfmpeg's, which leaves out the frames that do not decode.
bool mayTurnToFfmpegAfterReadFailure (const juce::AudioFormatReader& reader);

// As openDecodeSource, but an MP3 whose exact length the process-wide table
// already holds (the media library's, lookupKnownExactLength) is not walked:
// JUCE's reader serves it at that length when it opens it, the file starts
// with its first frame, the table's rate is the reader's and no measurement
// of the file says otherwise; else the FFmpeg layer serves it at that
// length ("[decode] mp3 reader=ffmpeg reason=known-length ..."). Any other
// file, and an MP3 the table does not know, goes to openDecodeSource. For
// the reads that must start at once (a hot-start head and what follows it).
DecodeSource openDecodeSourceOfKnownLength (juce::AudioFormatManager& formats, const juce::File& file,
                                            const DecodeStopPredicate& shouldStop = {});

// The FFmpeg layer's reader of an MP3, as openDecodeSource chooses it for a
// damaged one; for when an MP3 reader opened a file but failed reading it.
// `reason` goes into the log line.
DecodeSource openMp3ThroughFfmpeg (const juce::File& file, const char* reason, bool mayMeasure,
                                   const DecodeStopPredicate& shouldStop = {});

// An FFmpeg reader of `file` keeping every coded sample (no gapless
// trimming), seeking by decoding forward; its length is `frames` when above
// 0, else the container's estimate. Null when FFmpeg cannot open the file.
std::unique_ptr<juce::AudioFormatReader> openFfmpegEverySampleReader (const juce::File& file, std::int64_t frames);

} // namespace tarvelo
