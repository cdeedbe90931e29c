#pragma once

#include "model/SameFile.h"
#include "model/SetRecords.h"

namespace tarvelo
{

// Whether a cue pad's source changed from (basePath, baseAssetId) to
// (newPath, newAssetId): different asset ids; or, both ids empty, paths that
// name different files.
bool cartSourceChanged (const juce::String& basePath, const juce::String& baseAssetId,
                        const juce::String& newPath, const juce::String& newAssetId);

struct CartMergeResult
{
    bool sourceChanged = false;
    bool hotCueKeptLocal = false;
    bool hotCueCleared = false;
    int appliedCount = 0; // items taken from the model
    int keptCount = 0;    // items the editor had changed and keeps
};

// Brings the cue pad editor's working copy (current) up to date with the pad
// as the model now holds it (incoming), keeping every item the operator
// changed since the editor took its copy (base). Identity, source and
// analysis figures always come from incoming.
CartMergeResult mergeCartEdits (Cart& current, const Cart& base, const Cart& incoming);

} // namespace tarvelo
