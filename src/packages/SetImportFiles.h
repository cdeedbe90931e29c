#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The names of one Set import's files beside its destination, each carrying
// the operation token (a dashed UUID), and the proof that a file found on
// disk is one of them. Nothing that cannot be proven to belong to an import
// is ever deleted, moved or restored by its recovery.

// The staging Set file: in the destination's folder, the destination's name
// without extension + ".tmp-" + token + ".tarvelo".
juce::File setImportTempFile (const juce::File& destination, const juce::String& operationToken);
// The backup of the replaced Set: the destination's full name + ".tmp-" +
// token + ".backup", beside it.
juce::File setImportBackupFile (const juce::File& destination, const juce::String& operationToken);

// True only when `file` lies in the destination's folder (same path text),
// neither path holds a "/../" step or ends with '.', and its name is `stem`
// + ".tmp-" + a canonical dashed UUID + `suffix` (case-sensitive), that UUID
// being `operationToken` when one is given.
bool isPathBoundToOperation (const juce::File& file, const juce::File& destination, const juce::String& stem,
                             const juce::String& suffix, const juce::String& operationToken = {});

// The two proofs the recovery uses: a staging file (stem: the destination's
// name without extension, suffix ".tarvelo") and a backup file (stem: its
// full name, suffix ".backup").
bool isSetImportTempFileOf (const juce::File& file, const juce::File& destination, const juce::String& operationToken = {});
bool isSetImportBackupFileOf (const juce::File& file, const juce::File& destination, const juce::String& operationToken = {});

} // namespace tarvelo
