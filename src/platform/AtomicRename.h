#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo::platform
{

// Moves a finished file onto its final name in one step: the file is flushed
// to disk, renamed over whatever the target held (which readers see either
// whole before or whole after, never missing) and the folder entry flushed.
// Both must lie on the same file system (the same folder, in practice).
// The framework's own move deletes the target first, leaving a moment
// without it. False (nothing moved) when the rename fails.
bool renameOverAtomically (const juce::File& finished, const juce::File& target);

// Moves a finished file onto `target` only when nothing is there: the rename
// itself refuses an existing target (renameat2 with RENAME_NOREPLACE; where
// the file system lacks it, a hard link at the target, which cannot replace
// either, then removal of the old name). A file that appears at the target at
// any moment is never replaced. The file is flushed first and the folder
// after. Both must lie on the same file system. False (nothing moved,
// `finished` still there) when the target exists or the move fails;
// `targetExisted` then tells which.
bool renameWithoutReplacing (const juce::File& finished, const juce::File& target, bool* targetExisted = nullptr);

// Flushes a folder's entries (a rename or a new file in it) to disk. Best
// effort: some file systems refuse fsync on a folder. False when the folder
// could not be opened or flushed.
bool syncFolderToDisk (const juce::File& folder);

// Creates a folder and its missing parents, and flushes the entry of each
// folder made here into its parent (a new year or month folder of a dated
// tree too, not only the leaf), so that what is written inside survives a
// power loss. A parent another thread made in between is no failure. False
// when the folder is still missing. `syncFolder` is the flush, given by tests
// that watch it; any thread.
bool createFolderSyncingNewEntries (const juce::File& folder,
                                    const std::function<bool (const juce::File&)>& syncFolder = syncFolderToDisk);

// Flushes a file's content to disk. False when the file could not be
// opened or flushed.
bool syncFileToDisk (const juce::File& file);

} // namespace tarvelo::platform
