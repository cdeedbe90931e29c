#pragma once

// Audio files for the import tests, made with the outside tools (sox, lame,
// ffmpeg) or generated in code, and the tools' own figures as oracles.
#include "library/MediaLibrary.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo::test
{

inline bool haveImportTools()
{
    for (const auto* tool : { "sox", "soxi", "lame", "ffmpeg", "ffprobe", "sqlite3", "sha256sum", "truncate" })
        if (! haveProgram (tool))
            return false;
    return true;
}

inline std::string toolPath (const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

// A sine of `seconds` made by sox in the format the extension names (WAV,
// FLAC, Ogg Vorbis, AIFF).
inline bool soxTone (const juce::File& file, double seconds, int rate = 44100, int channels = 2, double freq = 440.0)
{
    const auto r = makeFixture ({ "sox", "-n", "-r", std::to_string (rate), "-c", std::to_string (channels), "-b", "16",
                                  toolPath (file), "synth", juce::String (seconds).toStdString(), "sine",
                                  juce::String (freq).toStdString(), "vol", "0.5" },
                                file, 120000);
    return r.exitCode == 0 && file.existsAsFile();
}

inline bool lameEncode (const juce::File& wav, const juce::File& mp3)
{
    const auto r = runCommand ({ "lame", "--quiet", "-b", "128", toolPath (wav), toolPath (mp3) });
    return r.exitCode == 0 && mp3.existsAsFile();
}

inline juce::String firstLine (const CommandResult& r)
{
    return juce::String (r.output).upToFirstOccurrenceOf ("\n", false, false).trim();
}

inline juce::int64 soxiSamples (const juce::File& file)
{
    return firstLine (runCommand ({ "soxi", "-s", toolPath (file) }, false)).getLargeIntValue();
}

// MP3 frames as FFmpeg counts its packets, times 1152 samples.
inline juce::int64 mp3PacketSamples (const juce::File& file)
{
    return 1152
           * firstLine (runCommand ({ "ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0",
                                      "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", toolPath (file) },
                                    false))
                 .getLargeIntValue();
}

// The container's duration of the first audio stream in samples (its time
// base is 1 / rate for these files).
inline juce::int64 containerSamples (const juce::File& file)
{
    return firstLine (runCommand ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                    "stream=duration_ts", "-of", "csv=p=0", toolPath (file) },
                                  false))
        .getLargeIntValue();
}

inline juce::String sha256Of (const juce::File& file)
{
    return firstLine (runCommand ({ "sha256sum", toolPath (file) }, false)).upToFirstOccurrenceOf (" ", false, false);
}

// A WAV of a codec no decoder here knows (an unknown format tag in its
// "fmt " chunk): nothing in it plays, so an import rejects it.
inline bool brokenWav (const juce::File& file)
{
    if (! writeWav (file, 44100.0, 2, 44100, sine (440.0, 44100.0)))
        return false;
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* b = static_cast<std::uint8_t*> (bytes.getData());
    for (size_t i = 12; i + 10 < bytes.getSize(); ++i)
        if (std::memcmp (b + i, "fmt ", 4) == 0)
        {
            b[i + 8] = 0x77;
            b[i + 9] = 0x77;
            return file.replaceWithData (bytes.getData(), bytes.getSize());
        }
    return false;
}

// An MP3 of one short burst (a few frames, no Xing header) grown to
// `bytes` with a sparse tail of zeros.
inline bool sparseLargeMp3 (const juce::File& file, juce::int64 bytes)
{
    const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + "-burst.wav");
    if (! writeWav (wav, 44100.0, 2, 1152, sine (440.0, 44100.0)))
        return false;
    if (runCommand ({ "lame", "--quiet", "-t", "-b", "128", toolPath (wav), toolPath (file) }).exitCode != 0)
        return false;
    return runCommand ({ "truncate", "-s", std::to_string (bytes), toolPath (file) }).exitCode == 0
           && file.getSize() == bytes;
}

} // namespace tarvelo::test
