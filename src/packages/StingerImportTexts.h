#pragma once

#include "packages/StingerBankLayout.h"
#include "packages/StingerMediaResolution.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The title of every question and notice of a Stinger bank import.
inline constexpr const char* bsiStingerImportTitle = "Import BSI/Stinger Bank";

// Placed buttons whose audio was found: the cue pads the import would make.
int countBsiStingerCuesToImport (const BsiStingerBankFile& bankFile, const BsiStingerGridLayout& layout,
                                 const BsiStingerMediaResolution& resolution);

// The question when some audio was not found: m of m + r files, then the r
// found, after a blank line.
juce::String makeBsiStingerMissingMediaQuestion (int missing, int resolved);

// The preview: the new Bank, the cue pads to import, and one line for each
// kind of skipped button there is; every line ends with a line break.
juce::String makeBsiStingerPreviewText (const BsiStingerBankFile& bankFile, const BsiStingerGridLayout& layout,
                                        const BsiStingerMediaResolution& resolution);

// The status when the search folders held more files than one search takes.
juce::String makeBsiStingerSearchIncompleteText (int maxFiles);

} // namespace tarvelo
