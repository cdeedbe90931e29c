#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvelo
{

// What the media library knows of one media file's decoding, as the planner
// host's metadata backend hands it out. The names are those of the library's
// cue metadata columns.
struct MediaMetaRecord
{
    std::int64_t src_frames = 0;   // length in source frames
    double src_rate = 0.0;         // source sample rate
    std::int32_t channels = 0;
    std::int64_t bytes = 0;        // memory the metadata itself takes
    float lufs = 0.0f;
    bool seek_safe = true;
};

namespace host
{

// The services a planner host needs from the program around it. The host
// holds plain pointers; whoever builds the host keeps the implementations
// alive for the host's life.

// A monotonic millisecond clock. Any thread.
class IClock
{
public:
    virtual ~IClock() = default;
    virtual std::int64_t nowMs() = 0;
};

// Runs callbacks on the message thread. Any thread.
class IMessagePoster
{
public:
    virtual ~IMessagePoster() = default;
    // True when the callback was queued for the message thread.
    virtual bool post (std::function<void()> callback) = 0;
};

// Metadata by media key (the key's UTF-8 text). Decode workers.
class IMetaBackend
{
public:
    virtual ~IMetaBackend() = default;
    // True when the key is known; `record` is then filled.
    virtual bool lookup (const std::string& mediaKey, MediaMetaRecord& record) = 0;
};

// One opened audio file. Used by one thread at a time.
class IAudioFileReader
{
public:
    virtual ~IAudioFileReader() = default;
    virtual double sampleRate() = 0;          // 0 without a reader
    virtual std::int32_t numChannels() = 0;   // 0 without a reader
    virtual std::int64_t lengthInFrames() = 0;
    // Writes interleaved float frames, numChannels() values per frame; the
    // frames written, or -1.
    virtual std::int64_t read (float* destination, std::int64_t startFrame, std::int64_t frames) = 0;
};

// Opens audio files by media id. Decode workers and the stream armer's
// refill thread, several at once.
class IAudioFileReaderFactory
{
public:
    virtual ~IAudioFileReaderFactory() = default;
    // An opened reader, or null (the factory logs why).
    virtual std::unique_ptr<IAudioFileReader> createReader (std::uint64_t mediaId) = 0;
};

} // namespace host
} // namespace tarvelo
