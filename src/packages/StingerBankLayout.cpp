/*
 * Turns the buttons of a parsed bank file into grid positions, and later into a Bank record with
 * its cue pads. The two steps run apart: layoutBsiStingerButtons fixes row and column first, and
 * makeBankFromStingerLayout runs once each placement carries a slot, a media asset and a duration.
 * Buttons travel between them as indexes into the same vector, so that vector must not be
 * reordered in between. Nothing here touches disk or keeps state.
 */
#include "packages/StingerBankLayout.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
// Must equal the default columns of BsiStingerGridLayout: the slot is split by this number here
// and put together again from layout.columns at import.
constexpr std::int32_t stingerGridColumns = 9;

// The pad's concurrency from the length it plays: more than three seconds
// stops the others (single), up to three plays along (multi); no length
// known leaves it to the Bank and the Set.
void applyStingerConcurrency (Cart& cart, const BsiStingerButton& button, std::int32_t startMs, std::int32_t durationMs)
{
    // An end of 0 or -1 means the whole media. A later end is cut to a known duration: start 6000,
    // end 10000 and duration 8000 play 2000 ms, so multi.
    std::int64_t end = button.endPosition > 0 ? button.endPosition : durationMs;
    if (durationMs > 0 && end > durationMs)
        end = durationMs;
    if (end <= 0)
        return;
    const auto length = end - (std::int64_t) startMs;
    if (length <= 0)
        return;
    // The override value goes with its state, so both are set together. Exactly 3000 ms still
    // counts as multi.
    cart.playback.concurrencyState = InheritState::override;
    cart.playback.concurrencyOverride = (double) length / 1000.0 > 3.0 ? CartConcurrency::single : CartConcurrency::multi;
}
} // namespace

BsiStingerGridLayout layoutBsiStingerButtons (const std::vector<BsiStingerButton>& buttons)
{
    BsiStingerGridLayout layout;
    for (std::int32_t index = 0; index < (std::int32_t) buttons.size(); ++index)
    {
        const auto number = buttons[(std::size_t) index].number;
        // A negative number is dropped entirely; it does not show up as surplus either.
        if (number < 0)
            continue;
        std::int32_t slot = -1;
        // The second range continues straight after the first: 576 becomes slot 36 (row 4, column
        // 0) and 611 becomes slot 71 (row 7, column 8), rows counted from 0.
        if (number <= 35)
            slot = number;
        else if (number >= 576 && number <= 611)
            slot = number - 540;
        if (slot < 0)
        {
            layout.surplus.push_back (index);
            continue;
        }
        layout.placed.push_back ({ index, slot / stingerGridColumns, slot % stingerGridColumns });
    }
    return layout;
}

juce::uint32 stingerColourToArgb (std::int32_t windowsColour)
{
    const auto value = (juce::uint32) windowsColour;
    const auto red = value & 0xFFu, green = (value >> 8) & 0xFFu, blue = (value >> 16) & 0xFFu;
    // 0x00FF8000 has blue FF, green 80 and red 00, which gives 0xFF0080FF.
    return 0xFF000000u + red * 65536u + green * 256u + blue;
}

Cart makeCartFromStingerButton (const BsiStingerButton& button, std::int32_t slot, const juce::String& mediaAssetId,
                                const juce::String& filePath, std::int32_t durationMs)
{
    Cart cart;
    cart.slot = slot;
    cart.name = button.caption;
    cart.filePath = filePath;
    cart.mediaAssetId = mediaAssetId;
    if (button.color >= 0)
        cart.colour = stingerColourToArgb (button.color);
    cart.trimStartMs = std::max<std::int32_t> (0, button.startPosition);
    // Compared with the clamped start, not the raw one: start -200 and end 0 give trim 0 to -1, so
    // the pad plays to the end.
    cart.trimEndMs = button.endPosition > cart.trimStartMs ? button.endPosition : -1;
    if (button.loopAudio)
    {
        cart.playback.behaviorState = InheritState::override;
        cart.playback.behaviorOverride = CartBehavior::looped;
    }
    applyStingerConcurrency (cart, button, cart.trimStartMs, durationMs);
    return cart;
}

BsiStingerBankRecord makeBankFromStingerLayout (const juce::String& bankName, std::int32_t rows, std::int32_t columns,
                                                const std::vector<BsiStingerButton>& buttons,
                                                const std::vector<BsiStingerCuePlacement>& placements)
{
    BsiStingerBankRecord record;
    record.bank.name = bankName;
    record.bank.gridRows = std::max<std::int32_t> (1, rows);
    record.bank.gridCols = std::max<std::int32_t> (1, columns);
    record.bank.id = -1;
    record.bank.index = 0;
    for (const auto& placement : placements)
    {
        // A bad index is skipped, so there can be fewer carts than placements.
        if (placement.buttonIndex < 0 || placement.buttonIndex >= (std::int32_t) buttons.size())
            continue;
        record.carts.push_back (makeCartFromStingerButton (buttons[(std::size_t) placement.buttonIndex], placement.slot,
                                                           placement.mediaAssetId, placement.filePath,
                                                           placement.durationMs));
    }
    return record;
}

} // namespace tarvelo
