/*
 * Builds the texts of a bank import: the missing-media question, the preview and the notice of a
 * search cut short. The preview takes its cue total from the counting function, which joins the
 * grid layout with the media resolution, and its skipped lines straight from the sizes of their
 * lists. Nothing here keeps state between calls.
 */
#include "packages/StingerImportTexts.h"

#include <set>

namespace tarvelo
{

int countBsiStingerCuesToImport (const BsiStingerBankFile& bankFile, const BsiStingerGridLayout& layout,
                                 const BsiStingerMediaResolution& resolution)
{
    // A placed entry carries an index and a resolved entry a whole button, so the button's number
    // is what links the two.
    std::set<std::int32_t> resolvedNumbers;
    for (const auto& entry : resolution.resolved)
        resolvedNumbers.insert (entry.button.number);
    int count = 0;
    // An index outside the button list is passed over. With placed indexes 0, 1 and -1, differing
    // numbers and only button 0 resolved, the count is 1.
    for (const auto& placed : layout.placed)
        if (placed.buttonIndex >= 0 && placed.buttonIndex < (int) bankFile.buttons.size()
            && resolvedNumbers.count (bankFile.buttons[(std::size_t) placed.buttonIndex].number) != 0)
            ++count;
    return count;
}

juce::String makeBsiStingerMissingMediaQuestion (int missing, int resolved)
{
    // With 2 missing and 5 resolved this starts "2 of 7 media files" and ends "only the 5 found."
    return juce::String (missing) + " of " + juce::String (missing + resolved)
         + " media files were not found at their original location.\n\n"
           "Choose a folder to search for them, or continue importing only the "
         + juce::String (resolved) + " found.";
}

juce::String makeBsiStingerPreviewText (const BsiStingerBankFile& bankFile, const BsiStingerGridLayout& layout,
                                        const BsiStingerMediaResolution& resolution)
{
    juce::String text;
    text << "New bank: \"" << bankFile.bankName << "\"  (" << layout.columns << " x " << layout.rows << " grid)\n";
    text << "Cues to import: " << countBsiStingerCuesToImport (bankFile, layout, resolution) << "\n";
    if (! resolution.missing.empty())
        text << "Missing media (skipped): " << (int) resolution.missing.size() << "\n";
    if (! resolution.ambiguous.empty())
        text << "Ambiguous matches (skipped): " << (int) resolution.ambiguous.size() << "\n";
    if (! resolution.unsupported.empty())
        text << "Unsupported files (skipped): " << (int) resolution.unsupported.size() << "\n";
    if (! layout.surplus.empty())
        text << "Did not fit (surplus): " << (int) layout.surplus.size() << "\n";
    return text;
}

juce::String makeBsiStingerSearchIncompleteText (int maxFiles)
{
    return "The chosen folders were too large to search fully: only the first " + juce::String (maxFiles)
         + " files were searched.";
}

} // namespace tarvelo
