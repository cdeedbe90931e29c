/*
 * Makes audio test files from generators, which are functions giving the sample for a channel and
 * an absolute frame. The WAV and FLAC writers share one block loop that asks the generator for
 * each sample, while the long sparse WAV is assembled byte by byte. Two helpers run ffmpeg as a
 * child process to convert files or decode them to floats. Failures come back as false or as an
 * empty vector, so callers need to check the result.
 */
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <cstring>

#include <unistd.h>

namespace tarvelo::test
{

SampleGenerator sine (double frequencyHz, double sampleRate, float amplitude)
{
    // The phase comes from the absolute frame, not from a running sum, so blocks join without a
    // jump. Channels all get the same value.
    return [=] (int, juce::int64 i) {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * (double) i / sampleRate);
    };
}

SampleGenerator silence()
{
    return [] (int, juce::int64) { return 0.0f; };
}

SampleGenerator whiteNoise (float amplitude, juce::int64 seed)
{
    // The input i * 2 + ch keeps two channels apart: frame 3 hashes 6 for channel 0 and 7 for
    // channel 1. The top 53 bits of the hash fit a double exactly, giving 0 up to just under 1,
    // which is then stretched to run from -1.
    return [=] (int ch, juce::int64 i) {
        // Stateless hash so any frame can be generated in any order.
        auto x = (juce::uint64) (i * 2 + ch) * 0x9E3779B97F4A7C15ull + (juce::uint64) seed * 0xD1B54A32D192ED03ull;
        x ^= x >> 31; x *= 0xBF58476D1CE4E5B9ull; x ^= x >> 27; x *= 0x94D049BB133111EBull; x ^= x >> 31;
        return amplitude * (float) ((double) (x >> 11) / (double) (1ull << 53) * 2.0 - 1.0);
    };
}

SampleGenerator clicks (juce::int64 period, float amplitude)
{
    // The period must not be zero, as it is the divisor. A period of 100 clicks at frames 0, 100,
    // 200 and so on.
    return [=] (int, juce::int64 i) { return (i % period) == 0 ? amplitude : 0.0f; };
}

SampleGenerator concat (SampleGenerator first, juce::int64 splitFrame, SampleGenerator second)
{
    // The second generator starts from its own frame 0: with a split at 1000, frame 1005 asks it
    // for frame 5.
    return [=] (int ch, juce::int64 i) { return i < splitFrame ? first (ch, i) : second (ch, i - splitFrame); };
}

namespace
{
bool writeWith (juce::AudioFormat& format, const juce::File& file, double sampleRate, int channels,
                juce::int64 frames, const SampleGenerator& gen, int bits)
{
    // JUCE opens an existing file for writing at its end, so an old file has to go first or the
    // new audio would follow the old bytes.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (out.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
    // When no writer is made for this format, rate or bit depth, the stream still belongs to out
    // and is closed here.
    if (writer == nullptr)
        return false;
    out.release(); // the writer owns the stream now

    constexpr int block = 4096;
    juce::AudioBuffer<float> buffer (channels, block);
    for (juce::int64 pos = 0; pos < frames; pos += block)
    {
        // The last block may be short: 10000 frames are written as 4096, 4096 and 1808.
        const int n = (int) std::min<juce::int64> (block, frames - pos);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, gen (c, pos + i));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}
} // namespace

bool writeWav (const juce::File& file, double sampleRate, int channels, juce::int64 frames,
               const SampleGenerator& gen, int bitsPerSample, bool floatSamples)
{
    juce::WavAudioFormat wav;
    // Float output is always 32 bits wide, so bitsPerSample is ignored then.
    return writeWith (wav, file, sampleRate, channels, frames, gen, floatSamples ? 32 : bitsPerSample);
}

bool writeLongSparseWav (const juce::File& file, double sampleRate, int channels, juce::int64 frames,
                         juce::int64 toneFrames)
{
    // Two bytes per sample, computed in 64 bits. The RIFF size field holds 36 plus this and has
    // only 32 bits, so larger files are refused. Two hours of stereo at 48000 Hz come to
    // 1382400000 bytes and fit.
    const auto dataBytes = frames * channels * 2;
    if (channels < 1 || frames < 1 || dataBytes + 36 > 0xffffffffLL || toneFrames > frames)
        return false;
    juce::MemoryOutputStream out;
    const auto word = [&out] (juce::uint32 v) { out.writeInt ((int) v); };
    const auto half = [&out] (juce::uint16 v) { out.writeShort ((short) v); };
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte tag and length, hence 36 of the 44 header bytes.
    // Both sizes already describe the full length, though only the tone is written below.
    word ((juce::uint32) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    word (16);
    half (1);
    half ((juce::uint16) channels);
    word ((juce::uint32) sampleRate);
    word ((juce::uint32) (sampleRate * channels * 2));
    half ((juce::uint16) (channels * 2));
    half (16);
    out.write ("data", 4);
    word ((juce::uint32) dataBytes);
    const auto tone = sine (440.0, sampleRate, 0.5f);
    for (juce::int64 i = 0; i < toneFrames; ++i)
        for (int c = 0; c < channels; ++c)
            half ((juce::uint16) (juce::int16) juce::roundToInt (tone (c, i) * 32767.0f));
    if (! file.replaceWithData (out.getData(), out.getDataSize()))
        return false;
    // The rest grows as a hole: zeros that take no disk.
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (44 + dataBytes)) == 0;
}

bool writeFlac (const juce::File& file, double sampleRate, int channels, juce::int64 frames,
                const SampleGenerator& gen, int bitsPerSample)
{
    juce::FlacAudioFormat flac;
    return writeWith (flac, file, sampleRate, channels, frames, gen, bitsPerSample);
}

bool ffmpegConvert (const juce::File& input, const juce::File& output, const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> argv { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                    "-i", input.getFullPathName().toStdString() };
    argv.insert (argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back (output.getFullPathName().toStdString());
    return runCommand (argv).exitCode == 0 && output.existsAsFile();
}

std::vector<float> ffmpegDecodeF32 (const juce::File& input, int channels, int sampleRate)
{
    // Raw little-endian floats go to standard output, so no temporary file is needed.
    std::vector<std::string> argv { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                    "-i", input.getFullPathName().toStdString(),
                                    "-f", "f32le", "-ac", std::to_string (channels) };
    // A rate of zero or less leaves out -ar, and ffmpeg keeps the input's own rate.
    if (sampleRate > 0)
    {
        argv.push_back ("-ar");
        argv.push_back (std::to_string (sampleRate));
    }
    argv.push_back ("-");
    const auto r = runCommand (argv, false);
    // Integer division drops trailing bytes that do not fill a float: 10 bytes give 2 samples.
    std::vector<float> samples (r.output.size() / sizeof (float));
    if (! samples.empty())
        std::memcpy (samples.data(), r.output.data(), samples.size() * sizeof (float));
    return samples;
}

} // namespace tarvelo::test
