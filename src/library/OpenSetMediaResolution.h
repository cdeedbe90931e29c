#pragma once

#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "model/SetShadowValidation.h"

#include <functional>
#include <map>
#include <vector>

namespace tarvelo
{

// The resolver applied to every cue pad of the open Set: the count behind
// the missing-media indicator, and the media resolution of an opened Set
// (plan on the message thread, stage on the import worker, commit on the
// message thread). Nothing here keeps state between calls; the cue pad's
// source revision captured in each job and relink makes a late result stale
// instead of overwriting an edit.

// What the missing-media count needs, gathered on the message thread.
struct CueMediaCandidates
{
    struct Entry
    {
        int cartId = -1;
        juce::String mediaAssetId;
        juce::String filePath;          // the cue pad's own file
        juce::StringArray variantPaths; // the files of the library asset whose source is that path
    };
    std::map<juce::String, MediaResolveAsset> assetCandidates;
    std::vector<Entry> entries;
};

struct OpenSetMediaJob
{
    int cartId = -1;
    juce::File file;
    juce::String title;
    int revision = 0;
};

struct OpenSetMediaRelink
{
    int cartId = -1;
    juce::String path;
    int revision = 0;
};

struct OpenSetMediaPlan
{
    std::vector<OpenSetMediaJob> jobs;
    std::vector<OpenSetMediaRelink> relinks;
    int alreadyLinked = 0, unresolved = 0, ambiguous = 0;
};

struct StagedOpenSetMedia
{
    OpenSetMediaJob job;
    MediaLibrary::StagedImport staged;
};

struct OpenSetMediaCommitResult
{
    int relinked = 0, imported = 0, failed = 0, stale = 0;
    std::vector<int> changedCartIds;
};

// Message thread.
CueMediaCandidates buildCueMediaCandidates (MediaLibrary& library, const std::vector<const Cart*>& carts);
// Any thread. The one test of "missing" that the status bar's count and the
// Missing Media window share: a cue pad's media is present when its own file
// exists, or its library asset has a usable variant, or the library asset
// whose source is its path (compared without regard to case, as the
// library keys sources) still has a file. One flag per entry, in order.
std::vector<bool> cueMediaPresence (const CueMediaCandidates& candidates, const MediaFileExists& exists);
// Any thread: the cue pads without a playable file.
int countUnplayableCues (const CueMediaCandidates& candidates, const MediaFileExists& exists);

// Message thread. Paths compare exactly (Linux names differ by case); only
// the look-up by file name in the search folders ignores case, and two
// names that differ only in case there count as ambiguous.
OpenSetMediaPlan planOpenSetMediaResolution (const SetModel& model, MediaLibrary& library,
                                             const juce::Array<juce::File>& searchFolders);
// Import worker: the job's file staged, titled after the job.
MediaLibrary::StagedImport stageOpenSetMedia (const MediaLibrary& library, const OpenSetMediaJob& job,
                                              const std::function<bool()>& isCancelled);
// Message thread. Every staged entry is committed or discarded here.
OpenSetMediaCommitResult commitOpenSetMediaResolution (SetModel& model, MediaLibrary& library,
                                                       std::vector<StagedOpenSetMedia>& staged,
                                                       const std::vector<OpenSetMediaRelink>& relinks);

} // namespace tarvelo
