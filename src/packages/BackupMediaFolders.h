#pragma once

#include "library/CancelToken.h"
#include "packages/BackupBundleTypes.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The media folders a backup carries (the uploads, the media package imports
// extracted, the optimisation cache), where they were on the machine that
// wrote the bundle and where a restore puts them: the cue pads of restored
// Sets and the paths of a restored media library are pointed at the restored
// copies, and a preview counts the cue pads that would have no audio.
namespace tarvelo::BackupBundlePackage
{

// One media folder of a restore: its entry prefix, the folder's path where
// the bundle was written ("/" separators, no final "/") and the folder the
// restore fills (empty when the restore has no target for it).
struct MediaFolderMove
{
    juce::String entryPrefix;
    juce::String from;
    juce::File to;
};

// The folders a bundle written from `snapshot` under `options` records: the
// uploads and the package media with the media option, the cache with its
// own; each only when the snapshot names it.
std::vector<MediaFolderRoot> mediaFolderRootsOf (const Snapshot& snapshot, const ExportOptions& options);

// The descriptor's "media_folders": one object per root, "entry_prefix" and
// "source_path".
juce::var mediaFolderRootsJson (const std::vector<MediaFolderRoot>& roots);
// Reads them back from a descriptor (from outside): rows that are no object,
// name a prefix other than the three a bundle carries, or an empty or
// relative source path are left out. None for an older bundle.
std::vector<MediaFolderRoot> readMediaFolderRoots (const juce::var& descriptor);

// The moves of a restore into `targets`, one per root.
std::vector<MediaFolderMove> mediaFolderMoves (const std::vector<MediaFolderRoot>& roots, const RestoreTargets& targets);

// Where `path` lies among the moves' source folders: the move (the deepest
// folder when two contain it) and the rest of the path below it with "/"
// separators. None when it lies in none of them, or when the rest is empty
// or climbs out with a ".." part. Paths written on Windows (a drive letter)
// compare without regard to case.
struct MediaPathInFolder
{
    const MediaFolderMove* move = nullptr;
    juce::String relative;
};
std::optional<MediaPathInFolder> findMediaFolderOf (const juce::String& path, const std::vector<MediaFolderMove>& moves);

// The path that `path` names after the restore: the move's target joined with
// the rest. None when it lies in no moved folder or would not change.
std::optional<juce::String> movedMediaPath (const juce::String& path, const std::vector<MediaFolderMove>& moves);

// Points the restored Set's cue pads at the restored media: each file path in
// a moved folder gets its new path; nothing else of the file changes (the
// hardened, verified rewrite of ImportedSetMutation). `repointed` counts the
// cue pads written. False with the reason; the file then is as it was. Any
// thread, on a file nothing else has open.
bool repointRestoredSetMedia (const juce::File& setFile, const std::vector<MediaFolderMove>& moves, int& repointed,
                              juce::String& error);

// The same for a restored media library database, in one transaction: the
// variants' file paths, the assets' source paths and their keys, the
// artifacts' paths and the removed assets' folders. The database is left
// without side files. False with the reason; the file then is as it was.
bool repointRestoredMediaDatabase (const juce::File& database, const std::vector<MediaFolderMove>& moves, int& repointed,
                                   juce::String& error);

// The file paths of a Set database's cue pads (those not empty), read through
// the hardened read-only open. False when it cannot be read or `cancel` is set.
bool readSetCueFilePaths (const juce::File& setFile, juce::StringArray& paths, const CancelToken& cancel = {});

// Fills the plan's summary with the cue pads of its staged Sets that a
// restore would leave without audio: a file path that is neither a file the
// plan stages in one of its media folders nor an existing file of this
// machine. False when a staged Set cannot be read or `cancel` is set.
bool countSilentCuePads (ImportPlan& plan, const CancelToken& cancel);

} // namespace tarvelo::BackupBundlePackage
