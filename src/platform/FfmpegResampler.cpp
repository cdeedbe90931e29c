/*
 * Sets up one libswresample context for a fixed channel count and pair of rates, then runs planar
 * float audio through it. The context carries the filter's history and any input not yet turned
 * into output, so successive calls continue one stream and their order matters: input goes in
 * through process, and flush comes after the last of it. The State owns the context and frees it
 * on every way out, including a create that fails halfway.
 */
#include "platform/FfmpegResampler.h"

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace tarvelo::platform
{

namespace
{
constexpr int filterTaps = 96;
constexpr double kaiserBeta = 13.0;
// For 96000 to 48000 the lower Nyquist frequency is 24000 Hz, so the filter cuts at 0.97 × 24000 =
// 23280 Hz.
constexpr double cutoff = 0.97; // of the lower rate's Nyquist frequency
} // namespace

struct FfmpegResampler::State
{
    ~State() { swr_free (&context); }

    SwrContext* context = nullptr;
    int channels = 0;
};

std::unique_ptr<FfmpegResampler> FfmpegResampler::create (int channels, int sourceRate, int targetRate)
{
    if (channels < 1 || channels > 64 || sourceRate < 1 || targetRate < 1)
        return nullptr;
    auto st = std::make_unique<State>();
    st->channels = channels;
    AVChannelLayout layout {};
    av_channel_layout_default (&layout, channels);
    const int made = swr_alloc_set_opts2 (&st->context, &layout, AV_SAMPLE_FMT_FLTP, targetRate, &layout,
                                          AV_SAMPLE_FMT_FLTP, sourceRate, 0, nullptr);
    // The context took its own copy of the layout, so this one can go before the result is
    // checked.
    av_channel_layout_uninit (&layout);
    if (made < 0 || st->context == nullptr)
        return nullptr;
    // The options have to be in place before swr_init, which builds the filter from them. A phase
    // shift of 10 allows 1024 filter phases; with exact_rational the count follows the reduced
    // ratio where that fits. 44100 to 48000 reduces to 147:160, so output times fall exactly on
    // stored phases and need no linear interpolation between them.
    if (av_opt_set_int (st->context, "filter_size", filterTaps, 0) < 0
        || av_opt_set_int (st->context, "phase_shift", 10, 0) < 0
        || av_opt_set_int (st->context, "exact_rational", 1, 0) < 0
        || av_opt_set_int (st->context, "linear_interp", 0, 0) < 0
        || av_opt_set_double (st->context, "cutoff", cutoff, 0) < 0
        || av_opt_set_double (st->context, "kaiser_beta", kaiserBeta, 0) < 0
        || av_opt_set_int (st->context, "filter_type", SWR_FILTER_TYPE_KAISER, 0) < 0
        || swr_init (st->context) < 0)
        return nullptr;
    return std::unique_ptr<FfmpegResampler> (new FfmpegResampler (std::move (st)));
}

FfmpegResampler::FfmpegResampler (std::unique_ptr<State> s) : state (std::move (s)) {}

FfmpegResampler::~FfmpegResampler() = default;

int FfmpegResampler::maxOutputFor (int frames) const
{
    // The bound counts input still held in the context as well as the new frames; an error code,
    // being negative, becomes 0.
    const auto bound = swr_get_out_samples (state->context, std::max (0, frames));
    return std::max (0, bound);
}

int FfmpegResampler::process (const float* const* input, int frames, float* const* output, int maxOutput)
{
    // The room is always bounded by what the caller can take: with a huge
    // room libswresample does far more work per call than the frames need.
    // FFmpeg 5's signature takes non-const pointer arrays it does not change.
    auto** out = const_cast<std::uint8_t**> (reinterpret_cast<std::uint8_t* const*> (output));
    auto** in = const_cast<const std::uint8_t**> (reinterpret_cast<const std::uint8_t* const*> (input));
    // Input that finds no room stays in the context, so a full output buffer loses nothing.
    const int got = swr_convert (state->context, out, std::max (0, maxOutput), in, std::max (0, frames));
    return got < 0 ? -1 : got;
}

int FfmpegResampler::flush (float* const* output, int maxOutput)
{
    auto** out = const_cast<std::uint8_t**> (reinterpret_cast<std::uint8_t* const*> (output));
    // A null input tells libswresample that the stream has ended, which releases the tail held
    // back for the filter. With a small maxOutput the tail may take several calls.
    const int got = swr_convert (state->context, out, std::max (0, maxOutput), nullptr, 0);
    return got < 0 ? -1 : got;
}

} // namespace tarvelo::platform
