#pragma once

#include "library/ReanalysisDecode.h"
#include "library/StagedImport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace tarvelo
{

// Probes and measures one media file into a staged import's facts: rate,
// channels, exact length and duration, the deferred mark of an MP3 too
// large to walk, and, through one pass of the ingest loudness gate,
// loudness, true peak, silence trim, the three waveform payloads and their
// fingerprint. Leaves the facts it could not gather at their initial values
// (the commit then refuses the import). Logs the gate's substituted frames
// and posts its fault record, both named by the file's name. Runs on the
// calling (import) thread; `formats` is used by this call alone.
void probeMediaFile (StagedImport& staged, const juce::File& file, juce::AudioFormatManager& formats,
                     const std::function<bool()>& isCancelled);

// Decodes a library file again for re-analysis, timing each phase, with a
// format manager of its own. Once `shouldStop` (may be empty) answers true
// the decode ends within a block with status 2. Uses no library state.
ReanalysisDecode decodeMediaForReanalysis (const juce::File& file, const std::function<bool()>& shouldStop);

// The codec label of a file extension given with its dot: "WAV", "MP3",
// "FLAC", "AIFF" (".aif" too), "OGG", "M4A", any other extension in upper
// case without its dot, empty for none.
juce::String codecNameForExtension (const juce::String& extension);

// The last part of a path or name that may come from outside ("\\" taken
// as "/"), trimmed; empty for "." and "..".
juce::String importFileNamePart (const juce::String& name);
// A file name without its extension, as juce::File gives it.
juce::String fileNameWithoutExtension (const juce::String& fileName);

} // namespace tarvelo
