#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Builds a new, empty Set file in `folder` and returns it, or an empty file
// with `error` filled. The Set (four default Banks, named by
// nextUntitledSetName over the Sets already lying in the folder) is written
// to "<final name>.tmp", read back and checked, and moved onto its final
// name ("set_<32 hex>.tarvelo", see newSetFileName) only after its
// connection closed cleanly with no "-wal" file left beside it, so a file
// under a Set name is always complete. Any failure removes the working file
// and its side files. Message thread (it builds a SetModel).
juce::File createSetFile (const juce::File& folder, juce::String& error);

// Deletes a Set file's SQLite side files ("-wal", "-shm") and, when
// `includeMainFile`, the file itself.
void deleteSetFileAndSideFiles (const juce::File& file, bool includeMainFile = true);

} // namespace tarvelo
