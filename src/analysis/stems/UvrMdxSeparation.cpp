/*
 * Splits a stereo recording into vocals and instrumental by running a spectrogram model over
 * overlapping chunks. runUvrMdxSeparation wraps separateOrThrow, which decodes the source, cuts it
 * into chunks with margins and steps through each chunk one window at a time: uvrMdxStft, the
 * model callback, then uvrMdxIstft. The pieces the inverse returns join end to end, the margins
 * are cropped, and the instrumental is the source minus the assembled vocals. The forward and
 * inverse transforms share one scratch buffer in State, so they must run one after the other.
 */
#include "analysis/stems/UvrMdxSeparation.h"

#include "analysis/stems/StemCheckFailure.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

namespace tarvelo
{

namespace
{

using Failure = stems::StemCheckFailure;

bool isFftSizePowerOfTwo (std::int32_t value)
{
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 6144 & 6143
    // is 4096. The first test keeps out zero and negative sizes.
    return value >= 1 && (value & (value - 1)) == 0;
}

bool uvrConfigSupported (const UvrMdxProcessorConfig& c)
{
    // frequencyBins must be exactly half the FFT size, so the bin at N / 2 has no place in the
    // tensor. At least two time bins are needed for a window of non-zero length.
    return isFftSizePowerOfTwo (c.fftSize) && c.fftSize >= 2 && c.channels == 2 && c.fftSize / 2 == c.frequencyBins
           && c.timeBins >= 2 && c.hop >= 1 && c.chunkFrames >= 1 && c.margin >= 0
           && c.margin <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// The parts built once per separation and reused for each frame. The FFT takes its size as a power
// of two, so 4096 becomes order 12.
struct UvrMdxSpectrogram::State
{
    explicit State (const UvrMdxProcessorConfig& c)
        : config (c), fft (juce::roundToInt (std::log2 ((double) c.fftSize))), window ((size_t) c.fftSize),
          buffer ((size_t) c.fftSize * 2)
    {
        // Periodic Hann in single precision, 2π as the float 6.2831855.
        const float twoPi = 6.2831855f;
        // Dividing by N rather than N - 1 makes the window periodic: it is 0 at k = 0 and peaks at
        // 1 for k = N / 2.
        for (int k = 0; k < c.fftSize; ++k)
            window[(size_t) k] = 0.5f - 0.5f * std::cos (twoPi * (float) k / (float) c.fftSize);
    }

    UvrMdxProcessorConfig config;
    juce::dsp::FFT fft;
    std::vector<float> window;
    // Twice the FFT size, because the real-only transforms work in place and need that room for
    // interleaved real and imaginary parts.
    std::vector<float> buffer;
};

UvrMdxSpectrogram::UvrMdxSpectrogram (const UvrMdxProcessorConfig& config) : state (std::make_unique<State> (config)) {}

UvrMdxSpectrogram::~UvrMdxSpectrogram() = default;

std::int64_t UvrMdxSpectrogram::windowFrames() const noexcept
{
    // The distance between the centres of the first and last frames: 255 * 1024 = 261120 with the
    // defaults. Widening before the product keeps it out of 32-bit range limits.
    return (std::int64_t) (state->config.timeBins - 1) * state->config.hop;
}

std::int64_t UvrMdxSpectrogram::generatedFrames() const noexcept
{
    // Half an FFT is given up at each end of the window, where fewer frames overlap: 261120 - 4096
    // = 257024 with the defaults.
    return windowFrames() - state->config.fftSize;
}

bool UvrMdxSpectrogram::uvrMdxStft (const float* left, std::int64_t leftFrames, const float* right,
                                    std::int64_t rightFrames, OnnxRuntimeStemInputTensor& tensor, juce::String& error)
{
    const auto& c = state->config;
    const auto W = windowFrames();
    if (leftFrames != W || rightFrames != W)
    {
        error = "UVR MDX model window has an unexpected frame count";
        return false;
    }
    const int N = c.fftSize, F = c.frequencyBins, T = c.timeBins;
    tensor.sampleRate = c.sampleRate;
    tensor.channels = 4;
    tensor.frames = (std::int64_t) F * T;
    tensor.shape = { 1, 4, F, T };
    tensor.data.assign ((size_t) 4 * (size_t) F * (size_t) T, 0.0f);
    auto& buffer = state->buffer;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* x = ch == 0 ? left : right;
        for (int j = 0; j < T; ++j)
        {
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            for (int m = 0; m < N; ++m)
            {
                // Frame j is centred on sample j * hop, and positions outside the window stay
                // zero. With the defaults, frame 0 has its first real sample at m = 2048, and
                // frame 255 is centred on W, so only its first half holds samples.
                const std::int64_t n = (std::int64_t) j * c.hop - N / 2 + m;
                if (n >= 0 && n < W)
                    buffer[(size_t) m] = x[n] * state->window[(size_t) m];
            }
            state->fft.performRealOnlyForwardTransform (buffer.data(), true);
            for (int f = 0; f < F; ++f)
            {
                // The four planes are left real, left imaginary, right real and right imaginary,
                // each stored bin by bin with time running fastest. For the right channel, bin 3,
                // frame 5, the real part lands at (2 * 2048 + 3) * 256 + 5 = 1049349.
                tensor.data[((size_t) (2 * ch) * F + f) * T + j] = buffer[(size_t) (2 * f)];
                tensor.data[((size_t) (2 * ch + 1) * F + f) * T + j] = buffer[(size_t) (2 * f + 1)];
            }
        }
    }
    return true;
}

bool UvrMdxSpectrogram::uvrMdxIstft (const OnnxRuntimeStemOutputTensor& tensor, std::vector<float>& left,
                                     std::vector<float>& right, juce::String& error)
{
    const auto& c = state->config;
    const int N = c.fftSize, F = c.frequencyBins, T = c.timeBins;
    if (tensor.shape != std::vector<std::int64_t> { 1, 4, F, T } || tensor.data.size() != (size_t) 4 * F * T)
    {
        error = "UVR MDX output tensor is incomplete or has the wrong shape";
        return false;
    }
    // This and the shape check come before the first append, so a refused tensor leaves `left` and
    // `right` untouched.
    for (const float v : tensor.data)
        if (! std::isfinite (v))
        {
            error = "UVR MDX output tensor contains non-finite samples";
            return false;
        }
    // Frames are laid from index 0 instead of -N / 2, so index p here stands for window sample p -
    // N / 2.
    const size_t length = (size_t) (T - 1) * (size_t) c.hop + (size_t) N;
    std::vector<float> accumulator[2] { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) };
    std::vector<float> weightSum (length, 0.0f);
    auto& buffer = state->buffer;
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < T; ++j)
        {
            // The buffer still holds the previous frame's output, and the loop below does not fill
            // all of it.
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            for (int f = 0; f < F; ++f)
            {
                buffer[(size_t) (2 * f)] = tensor.data[((size_t) (2 * ch) * F + f) * T + j];
                buffer[(size_t) (2 * f + 1)] = tensor.data[((size_t) (2 * ch + 1) * F + f) * T + j];
            }
            // The bin at N / 2 stays 0. The framework's inverse scales by
            // 1 / N, so it inverts the forward transform exactly.
            state->fft.performRealOnlyInverseTransform (buffer.data());
            const size_t offset = (size_t) j * (size_t) c.hop;
            for (int m = 0; m < N; ++m)
            {
                const float w = state->window[(size_t) m];
                accumulator[ch][offset + (size_t) m] += buffer[(size_t) m] * w;
                // Both channels use the same window and offsets, so the weights are summed once.
                if (ch == 0)
                    weightSum[offset + (size_t) m] += w * w;
            }
        }
    // Indices N to N + G are window samples N / 2 to W - N / 2, the part that consecutive windows
    // contribute without overlap.
    const auto G = (size_t) generatedFrames();
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& out = ch == 0 ? left : right;
        for (size_t p = (size_t) N; p < (size_t) N + G; ++p)
        {
            const float weight = weightSum[p];
            // The window was applied once going in and once here, so dividing by the sum of its
            // squares restores the level. With a hop of N / 4 that sum is about 1.5. A weight near
            // zero is not divided by.
            out.push_back (weight > 1e-12f ? accumulator[ch][p] / weight : accumulator[ch][p]);
        }
    }
    return true;
}

namespace
{

void separateOrThrow (const UvrMdxProcessorConfig& config, const juce::File& sourceFile, const UvrMdxRunCallback& run,
               UvrMdxSeparationOutput& output, const std::function<bool()>& cancel)
{
    stems::throwIfCanceled (cancel, "canceled before UVR MDX source validation");
    if (! uvrConfigSupported (config))
        throw Failure { "UVR MDX processor configuration is unsupported" };
    if (! sourceFile.existsAsFile() || ! run)
        throw Failure { "UVR MDX source or model execution callback is unavailable" };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sourceFile));
    if (reader == nullptr)
        throw Failure { "could not decode UVR MDX source audio" };
    if (juce::roundToInt (reader->sampleRate) != config.sampleRate)
        throw Failure { "UVR MDX source must be 44100 Hz" };
    if ((std::int64_t) reader->numChannels != config.channels)
        throw Failure { "UVR MDX source must be stereo" };
    const std::int64_t L = reader->lengthInSamples;
    // maxSourceFrames defaults to 0, which refuses any source until the caller sets it. The 32-bit
    // limit matches the int length that the audio buffer takes.
    if (L < 1 || L > config.maxSourceFrames || L > std::numeric_limits<std::int32_t>::max())
        throw Failure { "UVR MDX source exceeds the bounded frame budget" };
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    // The division comes first so the product cannot overflow. With the default budget and two
    // channels the longest accepted source is 671088640 / 40 = 16777216 frames.
    if (L > limit / 20 / config.channels || config.channels * 20 * L > config.memoryBudgetBytes)
        throw Failure { "UVR MDX source exceeds the bounded memory budget" };

    stems::throwIfCanceled (cancel, "canceled before UVR MDX source decode");
    juce::AudioBuffer<float> mix (2, (int) L);
    if (! reader->read (&mix, 0, (int) L, 0, true, true))
        throw Failure { "could not read UVR MDX source audio" };
    // Closes the source file before the long model runs.
    reader.reset();
    stems::throwIfCanceled (cancel, "canceled after UVR MDX source decode");

    UvrMdxSpectrogram spectrogram (config);
    const auto W = spectrogram.windowFrames();
    const auto G = spectrogram.generatedFrames();
    const std::int64_t trim = config.fftSize / 2;
    std::vector<float> vocal[2];
    juce::String runError;
    OnnxRuntimeStemInputTensor input;
    std::vector<OnnxRuntimeStemOutputTensor> outputs;
    for (std::int64_t t = 0;; t += config.chunkFrames)
    {
        stems::throwIfCanceled (cancel, "canceled between UVR MDX chunks");
        // A chunk reads up to `margin` extra frames on both sides as context, clamped to the
        // source. With the defaults and L = 1000000, the chunks cover 0 to 705600 and 617400 to
        // 1000000.
        const auto s = std::max ((std::int64_t) 0, t - config.margin);
        const auto e = std::min (t + config.chunkFrames + config.margin, L);
        const auto D = e - s;
        // Rounds the chunk up to a whole number of G steps. For D = 705600 and G = 257024 the pad
        // is 65472, giving three windows. When D is already a multiple, a full extra G of silence
        // is added.
        const auto pad = G - D % G;
        std::vector<float> padded[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            // The extra `trim` in front offsets the half FFT the inverse drops, so estimate sample
            // 0 lines up with source frame s. The same amount behind lets the last window end
            // exactly at the end of the buffer.
            padded[ch].assign ((size_t) (D + pad + 2 * trim), 0.0f);
            std::copy_n (mix.getReadPointer (ch, (int) s), (size_t) D, padded[ch].begin() + trim);
        }
        std::vector<float> estimate[2];
        for (std::int64_t offset = 0; offset < D + pad; offset += G)
        {
            stems::throwIfCanceled (cancel, "canceled before UVR MDX preprocessing");
            juce::String stepError;
            if (! spectrogram.uvrMdxStft (padded[0].data() + offset, W, padded[1].data() + offset, W, input, stepError))
                throw Failure { stepError };
            stems::throwIfCanceled (cancel, "canceled before UVR MDX ORT Run");
            // Both are reused between runs, so they are emptied to keep an earlier result or
            // message from being taken for this one.
            outputs.clear();
            runError.clear();
            if (! run (input, outputs, runError, cancel))
                throw Failure { runError.isNotEmpty() ? runError : juce::String ("UVR MDX ORT Run failed") };
            stems::throwIfCanceled (cancel, "canceled after UVR MDX ORT Run");
            if (outputs.size() != 1)
                throw Failure { "UVR MDX ORT Run must return exactly one vocal spectrum" };
            if (! spectrogram.uvrMdxIstft (outputs.front(), estimate[0], estimate[1], stepError))
                throw Failure { stepError };
        }
        if ((std::int64_t) estimate[0].size() < D + pad || estimate[0].size() != estimate[1].size())
            throw Failure { "UVR MDX postprocessing produced incomplete audio" };
        // Cropping the context leaves each chunk's own span. For L = 1000000 the first keeps
        // 661500 frames and the second 382600 - 44100 = 338500, which add up to L.
        const auto leading = t > 0 ? config.margin : 0;
        const auto trailing = e == L ? 0 : config.margin;
        if (leading < 0 || D - trailing < leading || D - trailing > D)
            throw Failure { "UVR MDX chunk context crop is invalid" };
        for (int ch = 0; ch < 2; ++ch)
            vocal[ch].insert (vocal[ch].end(), estimate[ch].begin() + leading, estimate[ch].begin() + (D - trailing));
        if (e >= L)
            break;
    }

    if ((std::int64_t) vocal[0].size() != L || (std::int64_t) vocal[1].size() != L)
        throw Failure { "UVR MDX assembled vocal length does not match the source" };
    auto& vocals = output.vocals;
    auto& instrumental = output.instrumental;
    for (auto* stem : { &vocals, &instrumental })
    {
        stem->channels = 2;
        stem->frames = L;
        stem->shape = { 1, 2, L };
        stem->data.resize ((size_t) (2 * L));
    }
    vocals.name = "vocals";
    instrumental.name = "instrumental";
    std::uint64_t risk = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* source = mix.getReadPointer (ch);
        for (std::int64_t i = 0; i < L; ++i)
        {
            const float v = vocal[ch][(size_t) i];
            // Subtracting from the source makes the two stems add up to the original mix, within
            // float rounding.
            const float rest = source[i] - v;
            if (! std::isfinite (v) || ! std::isfinite (rest))
                throw Failure { "UVR MDX postprocessing produced non-finite samples" };
            vocals.data[(size_t) (ch * L + i)] = v;
            instrumental.data[(size_t) (ch * L + i)] = rest;
            // Samples at or beyond full scale are counted in both stems and left unclipped.
            risk += (std::abs (v) >= 1.0f ? 1u : 0u) + (std::abs (rest) >= 1.0f ? 1u : 0u);
        }
    }
    stems::throwIfCanceled (cancel, "canceled after UVR MDX postprocessing");
    output.fullScaleRiskSamples = risk;
}

} // namespace

bool runUvrMdxSeparation (const UvrMdxProcessorConfig& config, const juce::File& sourceFile, const UvrMdxRunCallback& run,
                          UvrMdxSeparationOutput& output, juce::String& error, const std::function<bool()>& cancel)
{
    // Cleared at the start and again on failure, so a caller does not see stems from an earlier
    // run or a half-filled result.
    output = {};
    try
    {
        separateOrThrow (config, sourceFile, run, output, cancel);
    }
    catch (const Failure& failure)
    {
        output = {};
        error = failure.message;
        return false;
    }
    error.clear();
    return true;
}

} // namespace tarvelo
