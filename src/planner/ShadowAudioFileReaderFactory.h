#pragma once

#include "audio/decode/StereoFold.h"
#include "planner/host/HostInterfaces.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tarvelo
{

class PlannerFaultLog;

// One audio file opened for the planner: a JUCE reader and the file's exact
// length, fixed when it was opened. Reads are clamped to that length and
// handed out interleaved. A mono or stereo file is handed out as it is; a
// file of more channels is folded to stereo through the fold every decode
// of it takes (stereoFoldFor), so it plays on a pad as on the deck. Used by
// one thread at a time.
class ShadowAudioFileReader final : public host::IAudioFileReader
{
public:
    ShadowAudioFileReader (std::unique_ptr<juce::AudioFormatReader> reader, std::int64_t lengthFrames,
                           PlannerFaultLog& faultLog);

    double sampleRate() override;
    std::int32_t numChannels() override;
    std::int64_t lengthInFrames() override { return length; }
    // Frames written (fewer near the end; 0 at or past it), or -1 with a
    // read fault logged.
    std::int64_t read (float* destination, std::int64_t startFrame, std::int64_t frames) override;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    const std::int64_t length;
    PlannerFaultLog& faults;
    const StereoFold fold;
    const bool folds; // more than two channels in the file
    juce::AudioBuffer<float> planar; // kept between reads
    juce::AudioBuffer<float> stereo; // the fold of planar, kept between reads
};

// Opens the audio files registered for media ids. Each open builds its own
// JUCE format manager with the program's format set (the exact-length
// decoder, JUCE's basic formats, then the FFmpeg-backed AAC/M4A format), so
// decode workers and the refill thread open files side by side. An MP3 whose
// frame walk gives no exact length (a cut-off or damaged file) opens the way
// playback opens it (openDecodeSourceOfKnownLength: the length the library
// knows, through FFmpeg's reader where JUCE's cannot serve it). Owned by the
// planner host bundle; files are registered on the message thread.
class ShadowAudioFileReaderFactory final : public host::IAudioFileReaderFactory
{
public:
    explicit ShadowAudioFileReaderFactory (PlannerFaultLog& faultLog);

    // Maps the media id to the file, replacing an earlier file.
    void registerFile (std::uint64_t mediaId, const juce::File& file);
    // Null with an open fault logged: "unregistered", "missing-file",
    // "reader-null" or "length-invalid".
    std::unique_ptr<host::IAudioFileReader> createReader (std::uint64_t mediaId) override;

    juce::File fileOf (std::uint64_t mediaId) const;

private:
    PlannerFaultLog& faults;
    mutable std::mutex lock;
    std::map<std::uint64_t, juce::File> files; // guarded by lock
};

} // namespace tarvelo
