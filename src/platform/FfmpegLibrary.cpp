/*
 * Defines FFmpeg functions under their own C names and passes each call on to the shared
 * libraries, which are loaded at run time. The first call of a forwarder asks ffmpegSymbolFor for
 * the real function, which searches the resampling pair first and the full set of four only when
 * that finds nothing; the pointer is then kept for later calls. Both sets are opened once and keep
 * their result, a failed open included. When a function cannot be found, its forwarder returns a
 * fixed failure value or, if it is void, does nothing.
 */
#include "platform/FfmpegLibrary.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>

#include <array>
#include <cerrno>

namespace tarvelo::platform
{

namespace
{

// Two steps are needed because # does not expand its argument: the outer macro expands the version
// macro first, so a major version of 59 becomes "59" and joins its neighbour as "libavutil.so.59".
// With one step the macro's name would end up in the file name. The versions come from the headers
// compiled against, so the library loaded has the struct layouts this code was built for.
#define TARVELO_FF_STR2(x) #x
#define TARVELO_FF_STR(x) TARVELO_FF_STR2 (x)

// Opened once, in dependency order, for the life of the process: first
// what resampling needs (libavutil, libswresample: about 25 libraries in
// all), and only at the first decoder or demuxer call the rest (libavcodec,
// libavformat: over a hundred more, about 60 ms of a core to load and bind
// here). A program whose files only need their rate changed never loads the
// codecs.
constexpr std::array<const char*, 4> ffmpegLibraryNames {
    "libavutil.so." TARVELO_FF_STR (LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." TARVELO_FF_STR (LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." TARVELO_FF_STR (LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." TARVELO_FF_STR (LIBAVFORMAT_VERSION_MAJOR),
};

// The first `count` libraries of the list, opened together. It is all or nothing: one library that
// does not open leaves `ok` false, and find then gives null even for names in those that did.
// There is no destructor that closes the handles, as the forwarders keep function pointers into
// the libraries.
struct FfmpegHandles
{
    // Entries from `count` on stay null, as do those after a failed open.
    std::array<void*, 4> handles {};
    std::string error;
    bool ok = false;

    explicit FfmpegHandles (size_t count)
    {
        for (size_t i = 0; i < count; ++i)
        {
            // RTLD_NOW binds every function at load, so an unresolved one shows up here as an
            // error and not in the middle of a decode. RTLD_LOCAL keeps the library's names out of
            // the global scope; they are reached through the handle.
            handles[i] = dlopen (ffmpegLibraryNames[i], RTLD_NOW | RTLD_LOCAL);
            if (handles[i] == nullptr)
            {
                // Read straight after the failed dlopen, because another dl call could replace or
                // clear the message. It may be null, which std::string must not be given.
                const char* why = dlerror();
                error = std::string ("cannot open ") + ffmpegLibraryNames[i] + ": " + (why != nullptr ? why : "unknown error");
                return;
            }
        }
        ok = true;
    }

    // Looks the name up in list order and returns the first match. dlsym on a handle also searches
    // the libraries that one depends on.
    void* find (const char* name) const noexcept
    {
        if (! ok)
            return nullptr;
        // The null check matters for the set of two, whose last entries are empty: on Linux a null
        // handle is RTLD_DEFAULT, which searches the global scope and could find the forwarder of
        // the same name in this program. That forwarder would then call itself without end.
        for (auto* handle : handles)
            if (handle != nullptr)
                if (auto* symbol = dlsym (handle, name))
                    return symbol;
        return nullptr;
    }
};

// Kept apart from the full set so that resampling still works when libavcodec or libavformat
// cannot be opened.
const FfmpegHandles& resamplingLibraries()
{
    static const FfmpegHandles opened (2); // thread-safe first use
    return opened;
}

const FfmpegHandles& allLibraries()
{
    // Opens the first two again as well. dlopen gives back the handle of a library that is already
    // loaded and only raises its count, so there is still one copy of each.
    static const FfmpegHandles opened (4);
    return opened;
}

} // namespace

// The named function from the opened libraries, or null. libavutil's and
// libswresample's are found without opening the codecs; any other name
// opens them.
void* ffmpegSymbolFor (const char* name) noexcept
{
    // A name missing from the first pair, even a misspelt one, costs the load of the codecs before
    // null comes back.
    if (auto* symbol = resamplingLibraries().find (name))
        return symbol;
    return allLibraries().find (name);
}

// Asks about all four libraries and loads them if that has not happened yet, so a call costs the
// full load time even in a program that only resamples. False does not mean that resampling is out
// of reach, since that pair is opened on its own.
bool ffmpegLibrariesAvailable (std::string* error)
{
    const auto& libs = allLibraries();
    // `error` may be null; on success it is set to an empty string, so old text does not linger.
    if (error != nullptr)
        *error = libs.error;
    return libs.ok;
}

} // namespace tarvelo::platform

// Each forwarder resolves its function once (a function-local static, so
// concurrent first calls are safe) and calls it; without the libraries it
// returns the failure value given.
#define TARVELO_FF_FORWARD(ret, name, params, args, failure)                                                      \
    extern "C" ret name params                                                                                    \
    {                                                                                                             \
        static auto* const real = reinterpret_cast<decltype (&::name)> (tarvelo::platform::ffmpegSymbolFor (#name)); \
        if (real == nullptr)                                                                                      \
            return failure;                                                                                       \
        return real args;                                                                                         \
    }
// As there is nothing to return, a call without the library leaves no trace: av_freep, for one,
// does not set the caller's pointer to null. In both macros `params` and `args` carry their own
// parentheses, which keep their commas from splitting the macro's arguments, and `decltype
// (&::name)` takes the pointer's type from FFmpeg's header. A null lookup is kept like any other
// result and not tried again.
#define TARVELO_FF_FORWARD_VOID(name, params, args)                                                               \
    extern "C" void name params                                                                                   \
    {                                                                                                             \
        static auto* const real = reinterpret_cast<decltype (&::name)> (tarvelo::platform::ffmpegSymbolFor (#name)); \
        if (real != nullptr)                                                                                      \
            real args;                                                                                            \
    }

// Negative, so callers that test for `< 0`, as openDecoderWithPacketAndFrame does with
// avcodec_open2, take the ordinary error path. The other failure values below follow the same
// idea: allocating functions give null, as when memory runs out, and avio_feof gives 1, so that a
// read loop sees the end and stops. The av_rescale family gives 0, which cannot be told from a
// real result of 0. A new forwarder needs a value its callers already treat as failure.
#define TARVELO_FF_ERROR AVERROR (ENOSYS)

// libavutil
TARVELO_FF_FORWARD (void*, av_malloc, (size_t size), (size), nullptr)
TARVELO_FF_FORWARD_VOID (av_free, (void* ptr), (ptr))
TARVELO_FF_FORWARD_VOID (av_freep, (void* ptr), (ptr))
TARVELO_FF_FORWARD_VOID (av_log_set_level, (int level), (level))
TARVELO_FF_FORWARD (AVFrame*, av_frame_alloc, (void), (), nullptr)
TARVELO_FF_FORWARD_VOID (av_frame_free, (AVFrame** frame), (frame))
TARVELO_FF_FORWARD_VOID (av_frame_unref, (AVFrame* frame), (frame))
TARVELO_FF_FORWARD (AVBufferRef*, av_buffer_alloc, (size_t size), (size), nullptr)
TARVELO_FF_FORWARD (AVBufferRef*, av_buffer_ref, (const AVBufferRef* buf), (buf), nullptr)
TARVELO_FF_FORWARD_VOID (av_buffer_unref, (AVBufferRef** buf), (buf))
TARVELO_FF_FORWARD (int, av_buffer_is_writable, (const AVBufferRef* buf), (buf), 0)
TARVELO_FF_FORWARD (int, av_buffer_get_ref_count, (const AVBufferRef* buf), (buf), 0)
TARVELO_FF_FORWARD (int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt), 0)
TARVELO_FF_FORWARD (int, av_samples_get_buffer_size,
                    (int* linesize, int nb_channels, int nb_samples, enum AVSampleFormat sample_fmt, int align),
                    (linesize, nb_channels, nb_samples, sample_fmt, align), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c), 0)
TARVELO_FF_FORWARD (int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq), 0)
TARVELO_FF_FORWARD (int64_t, av_rescale_q_rnd, (int64_t a, AVRational bq, AVRational cq, enum AVRounding rnd),
                    (a, bq, cq, rnd), 0)
TARVELO_FF_FORWARD (int, av_opt_set_int, (void* obj, const char* name, int64_t val, int search_flags),
                    (obj, name, val, search_flags), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, av_opt_set_double, (void* obj, const char* name, double val, int search_flags),
                    (obj, name, val, search_flags), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD_VOID (av_channel_layout_uninit, (AVChannelLayout* channel_layout), (channel_layout))
TARVELO_FF_FORWARD_VOID (av_channel_layout_default, (AVChannelLayout* ch_layout, int nb_channels), (ch_layout, nb_channels))
TARVELO_FF_FORWARD (enum AVChannel, av_channel_layout_channel_from_index,
                    (const AVChannelLayout* channel_layout, unsigned int idx), (channel_layout, idx), AV_CHAN_NONE)

TARVELO_FF_FORWARD (AVDictionaryEntry*, av_dict_get,
                    (const AVDictionary* m, const char* key, const AVDictionaryEntry* prev, int flags),
                    (m, key, prev, flags), nullptr)

// libswresample
TARVELO_FF_FORWARD (int, swr_alloc_set_opts2,
                    (struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                     int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                     int in_sample_rate, int log_offset, void* log_ctx),
                    (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate,
                     log_offset, log_ctx),
                    TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, swr_init, (struct SwrContext* s), (s), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD_VOID (swr_free, (struct SwrContext** s), (s))
TARVELO_FF_FORWARD (int, swr_convert, (struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
                    (s, out, out_count, in, in_count), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, swr_get_out_samples, (struct SwrContext* s, int in_samples), (s, in_samples), TARVELO_FF_ERROR)

// libavcodec
TARVELO_FF_FORWARD (const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id), nullptr)
TARVELO_FF_FORWARD (const char*, avcodec_get_name, (enum AVCodecID id), (id), "unknown")
TARVELO_FF_FORWARD (AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec), nullptr)
TARVELO_FF_FORWARD_VOID (avcodec_free_context, (AVCodecContext** avctx), (avctx))
TARVELO_FF_FORWARD (int, avcodec_parameters_to_context, (AVCodecContext* codec, const AVCodecParameters* par),
                    (codec, par), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, avcodec_open2, (AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options),
                    (avctx, codec, options), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, avcodec_send_packet, (AVCodecContext* avctx, const AVPacket* avpkt), (avctx, avpkt), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, avcodec_receive_frame, (AVCodecContext* avctx, AVFrame* frame), (avctx, frame), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, avcodec_default_get_buffer2, (AVCodecContext* s, AVFrame* frame, int flags),
                    (s, frame, flags), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD_VOID (avcodec_flush_buffers, (AVCodecContext* avctx), (avctx))
TARVELO_FF_FORWARD (AVPacket*, av_packet_alloc, (void), (), nullptr)
TARVELO_FF_FORWARD_VOID (av_packet_free, (AVPacket** pkt), (pkt))
TARVELO_FF_FORWARD_VOID (av_packet_unref, (AVPacket* pkt), (pkt))

// libavformat
TARVELO_FF_FORWARD (AVFormatContext*, avformat_alloc_context, (void), (), nullptr)
TARVELO_FF_FORWARD (int, avformat_open_input,
                    (AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                    (ps, url, fmt, options), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, avformat_find_stream_info, (AVFormatContext* ic, AVDictionary** options), (ic, options),
                    TARVELO_FF_ERROR)
TARVELO_FF_FORWARD_VOID (avformat_close_input, (AVFormatContext** s), (s))
TARVELO_FF_FORWARD (int, av_read_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (int, avformat_seek_file,
                    (AVFormatContext* s, int stream_index, int64_t min_ts, int64_t ts, int64_t max_ts, int flags),
                    (s, stream_index, min_ts, ts, max_ts, flags), TARVELO_FF_ERROR)
TARVELO_FF_FORWARD (AVIOContext*, avio_alloc_context,
                    (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                     int (*read_packet) (void* opaque, uint8_t* buf, int buf_size),
                     int (*write_packet) (void* opaque, uint8_t* buf, int buf_size),
                     int64_t (*seek) (void* opaque, int64_t offset, int whence)),
                    (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek), nullptr)
TARVELO_FF_FORWARD_VOID (avio_context_free, (AVIOContext** s), (s))
TARVELO_FF_FORWARD (int, avio_feof, (AVIOContext* s), (s), 1)
