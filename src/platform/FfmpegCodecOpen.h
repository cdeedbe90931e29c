#pragma once

// What the FFmpeg decoders of this folder share when they open (for their
// .cpp files only: it brings FFmpeg's codec header with it).
extern "C"
{
#include <libavcodec/avcodec.h>
}

#include <array>
#include <cstddef>

namespace tarvelo::platform
{

// FFmpeg's own log goes to stderr; the decoders report damaged input by
// their return values instead. Once per process, on the first open.
void quietenFfmpegLog();

// The buffers an audio decoder writes its frames into, kept from frame to
// frame: each frame takes one buffer for all its planes, one that no frame
// still holds. FFmpeg's own pool hands each plane out as a buffer of its
// own, taking and giving back each under a lock with an allocation and a
// free; here a frame costs one reference for all its planes. Frames that do
// not fit (more planes than a frame holds without extra buffers, or every
// held buffer still in use) go to FFmpeg's own allocator. Owned by a
// decoder's state and attached before the context opens; it must outlive
// the context (frames may outlive both: each holds a reference of its own).
// Used on the decoding thread only.
class DecoderFrameBuffers final
{
public:
    DecoderFrameBuffers() = default;
    ~DecoderFrameBuffers();
    DecoderFrameBuffers (const DecoderFrameBuffers&) = delete;
    DecoderFrameBuffers& operator= (const DecoderFrameBuffers&) = delete;

    // Has `context` take its frames' buffers from here, when `decoder` lets
    // the caller provide them (AV_CODEC_CAP_DR1); otherwise leaves it as it
    // is. Before the context opens.
    void attachTo (AVCodecContext* context, const AVCodec* decoder);

private:
    static int provide (AVCodecContext* context, AVFrame* frame, int flags);
    AVBufferRef* freeBufferOfAtLeast (size_t bytes);

    // A frame handed on and the one being decoded hold one each; a few more
    // cover frames a caller keeps a little longer.
    std::array<AVBufferRef*, 6> held {};
};

// Opens `context` (made for `decoder`, its stream parameters already set),
// its frames' buffers taken from `frameBuffers`, and makes the packet and
// frame a decode loop reuses. `keepAllSamples`: every coded sample, nothing
// trimmed at either end. False when any step failed; what was made is left
// for the caller's owner to free.
bool openDecoderWithPacketAndFrame (AVCodecContext* context, const AVCodec* decoder, bool keepAllSamples,
                                    DecoderFrameBuffers& frameBuffers, AVPacket*& packet, AVFrame*& frame);

} // namespace tarvelo::platform
