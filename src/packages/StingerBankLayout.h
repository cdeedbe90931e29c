#pragma once

#include "model/SetRecords.h"
#include "packages/StingerBankFile.h"

#include <cstdint>
#include <vector>

namespace tarvelo
{

// Where the buttons of a ".stg" file go on the new Bank of 8 rows by 9
// columns: buttons 0..35 fill rows 1 to 4, 576..611 rows 5 to 8; every
// other non-negative number is surplus.
struct BsiStingerGridLayout
{
    struct Placed
    {
        std::int32_t buttonIndex = 0; // into the bank file's buttons
        std::int32_t row = 0;
        std::int32_t column = 0;
    };

    std::int32_t rows = 8;
    std::int32_t columns = 9;
    std::vector<Placed> placed;         // in button order
    std::vector<std::int32_t> surplus;  // button indexes, in button order
};

// One cue pad to make, once its button's media is in the media library.
struct BsiStingerCuePlacement
{
    std::int32_t buttonIndex = 0;
    std::int32_t slot = 0; // row * 9 + column
    juce::String mediaAssetId;
    juce::String filePath;      // the asset's managed media file
    std::int32_t durationMs = 0; // 0 when the library has none
};

BsiStingerGridLayout layoutBsiStingerButtons (const std::vector<BsiStingerButton>& buttons);

// Alpha 255 with red and blue of a Windows colour 0x00BBGGRR swapped; only
// the low 24 bits count.
juce::uint32 stingerColourToArgb (std::int32_t windowsColour);

// The cue pad of a button: caption, colour, trim, loop and (from the
// length it plays) concurrency; every other field at the cue pad defaults.
// A trim end at or before the trim start (0 among them) would play nothing,
// so it becomes -1 (to the end).
Cart makeCartFromStingerButton (const BsiStingerButton& button, std::int32_t slot, const juce::String& mediaAssetId,
                                const juce::String& filePath, std::int32_t durationMs);

// The new Bank (name, grid, the Bank defaults) and one cue pad per placement
// whose button index is valid, in placement order.
struct BsiStingerBankRecord
{
    Bank bank;
    std::vector<Cart> carts;
};
BsiStingerBankRecord makeBankFromStingerLayout (const juce::String& bankName, std::int32_t rows, std::int32_t columns,
                                                const std::vector<BsiStingerButton>& buttons,
                                                const std::vector<BsiStingerCuePlacement>& placements);

} // namespace tarvelo
