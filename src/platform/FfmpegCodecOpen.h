#pragma once

// What the FFmpeg decoders of this folder share when they open (for their
// .cpp files only: it brings FFmpeg's codec header with it).
extern "C"
{
#include <libavcodec/avcodec.h>
}

namespace tarvelo::platform
{

// FFmpeg's own log goes to stderr; the decoders report damaged input by
// their return values instead. Once per process, on the first open.
void quietenFfmpegLog();

// Opens `context` (made for `decoder`, its stream parameters already set)
// and makes the packet and frame a decode loop reuses. `keepAllSamples`:
// every coded sample, nothing trimmed at either end. False when any step
// failed; what was made is left for the caller's owner to free.
bool openDecoderWithPacketAndFrame (AVCodecContext* context, const AVCodec* decoder, bool keepAllSamples,
                                    AVPacket*& packet, AVFrame*& frame);

} // namespace tarvelo::platform
