#include "platform/FfmpegCodecOpen.h"

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace tarvelo::platform
{

void quietenFfmpegLog()
{
    static std::once_flag quietLog;
    std::call_once (quietLog, [] { av_log_set_level (AV_LOG_QUIET); });
}

bool openDecoderWithPacketAndFrame (AVCodecContext* context, const AVCodec* decoder, bool keepAllSamples,
                                    AVPacket*& packet, AVFrame*& frame)
{
    if (keepAllSamples)
        context->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if (avcodec_open2 (context, decoder, nullptr) < 0)
        return false;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return packet != nullptr && frame != nullptr;
}

} // namespace tarvelo::platform
