#pragma once

// Helpers of the analysis tests: a reader over generated samples that can
// fail where a test says and records every read, the loudness-fault journal
// in a temporary file, and ffmpeg's loudness meter as the outside oracle.
#include "runtime/LoudnessFaultJournal.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>
#include <regex>
#include <vector>

namespace tarvelo::test
{

// Float samples from a generator; a read that reaches `failFrom` or beyond
// fails (as a decoder that breaks down near the end of a file does).
class GeneratedReader final : public juce::AudioFormatReader
{
public:
    GeneratedReader (int channels, double rate, juce::int64 length, SampleGenerator generator)
        : juce::AudioFormatReader (nullptr, "generated"), gen (std::move (generator))
    {
        numChannels = (unsigned int) channels;
        sampleRate = rate;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    juce::int64 failFrom = std::numeric_limits<juce::int64>::max();
    std::vector<int> readSizes;

    bool readSamples (int* const* dest, int destChannels, int destOffset, juce::int64 start, int count) override
    {
        readSizes.push_back (count);
        if (start + count > failFrom)
            return false;
        for (int c = 0; c < destChannels; ++c)
        {
            if (dest[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;
            for (int i = 0; i < count; ++i)
                out[i] = start + i < lengthInSamples ? gen (c, start + i) : 0.0f;
        }
        return true;
    }

private:
    SampleGenerator gen;
};

// A loudness-fault journal in a temporary folder, registered while it lives.
class TemporaryFaultJournal final
{
public:
    TemporaryFaultJournal()
    {
        journal.open (folder.file ("loudness-faults.jsonl"));
        LoudnessFaultJournal::setInstance (&journal);
    }
    ~TemporaryFaultJournal() { LoudnessFaultJournal::setInstance (nullptr); }

    // Each line of the file, parsed.
    std::vector<juce::var> records() const
    {
        std::vector<juce::var> out;
        for (const auto& line : juce::StringArray::fromLines (journal.getFile().loadFileAsString()))
            if (line.trim().isNotEmpty())
                out.push_back (juce::JSON::parse (line));
        return out;
    }

private:
    TempDir folder;
    LoudnessFaultJournal journal;
};

// ffmpeg's integrated loudness and true peak of a file, from the summary
// of `-af ebur128=peak=true`; false when ffmpeg fails.
inline bool ffmpegLoudness (const juce::File& file, double& lufs, double& truePeakDb)
{
    const auto r = runCommand ({ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName().toStdString(), "-af",
                                 "ebur128=peak=true", "-f", "null", "-" },
                               true);
    const auto summary = r.output.substr (std::min (r.output.size(), r.output.rfind ("Summary:")));
    std::smatch integrated, peak;
    if (r.exitCode != 0 || ! std::regex_search (summary, integrated, std::regex (R"(I:\s+(-?[0-9.]+) LUFS)"))
        || ! std::regex_search (summary, peak, std::regex (R"(Peak:\s+(-?[0-9.]+) dBFS)")))
        return false;
    lufs = std::stod (integrated[1]);
    truePeakDb = std::stod (peak[1]);
    return true;
}

} // namespace tarvelo::test
