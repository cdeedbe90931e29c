#pragma once

#include <cstdint>
#include <memory>

namespace tarvelo::platform
{

// Converts planar 32-bit float audio from one sample rate to another with
// libswresample's windowed-sinc filter (96 taps at the lower rate, Kaiser
// window of beta 13, exact rational phase steps): images and aliases of
// material up to 20 kHz stay more than 130 dB below it. Output frame k lies
// at input time k × sourceRate / targetRate (no delay). For whole decodes;
// real-time paths keep their own interpolators. One thread at a time.
class FfmpegResampler final
{
public:
    // Null when the rates or the channel count cannot be handled.
    static std::unique_ptr<FfmpegResampler> create (int channels, int sourceRate, int targetRate);

    ~FfmpegResampler();
    FfmpegResampler (const FfmpegResampler&) = delete;
    FfmpegResampler& operator= (const FfmpegResampler&) = delete;

    // Feeds `frames` frames (one pointer per channel) and writes at most
    // `maxOutput` frames; input the room does not take is kept for the next
    // call. Returns the frames written, or -1 on failure.
    int process (const float* const* input, int frames, float* const* output, int maxOutput);

    // At the end of the input: writes what the filter still holds (at most
    // `maxOutput` frames). Returns the frames written, or -1 on failure.
    int flush (float* const* output, int maxOutput);

    // Output frames that `frames` more input frames can make at most.
    int maxOutputFor (int frames) const;

    struct State;

private:
    explicit FfmpegResampler (std::unique_ptr<State>);
    std::unique_ptr<State> state;
};

} // namespace tarvelo::platform
