#pragma once

#include "library/CancelToken.h"

#include <juce_core/juce_core.h>

#include <array>

// The checks a backup makes on the databases it copies, stages and puts
// back. Every database here may come from outside: each is opened hardened
// and read-only, and reads run under the cancel test, so a crafted file can
// neither hide rows behind a view nor keep a query running for ever. Any
// thread.
namespace tarvelo
{

// The three side files of an SQLite database: its full path + "-wal",
// "-shm" and "-journal", in this order, whether they exist or not.
std::array<juce::File, 3> sqliteSidecarFiles (const juce::File& databaseFile);

// The media library database: exists, opens hardened (quick check passed),
// has the table media_assets. False with the reason in `error`.
bool validateMediaDatabaseFile (const juce::File& file, juce::String& error);

// A Set database: exists, opens hardened, has the tables meta, banks and
// carts (tables, not views).
bool validateSetDatabaseFile (const juce::File& file, juce::String& error);

// The cue pads of a Set database, and those with a media asset id or a file
// path. False when the file does not open hardened, "carts" is no table, a
// statement fails or `cancel` is set while it runs.
bool countSetCueContents (const juce::File& setFile, int& cuePads, int& cuePadsWithMedia,
                          const CancelToken& cancel = {});

} // namespace tarvelo
