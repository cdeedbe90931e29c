/*
 * Supplies the rules shared by the Set records: enum values to and from text, default Banks, and
 * the playback and routing a cue pad ends up with. The functions keep no state apart from the
 * counter behind the Bank tokens. Resolving goes from pad to Bank to Set and takes the first level
 * that overrides, so stored values of an inheriting level have no influence on the result.
 */
#include "model/SetRecords.h"

#include <atomic>

namespace tarvelo
{

std::uint64_t newBankRuntimeToken() noexcept
{
    static std::atomic<std::uint64_t> next { 1 };
    // fetch_add returns the value before the increment, so the first token is 1. Relaxed order is
    // enough because callers need distinct numbers, not ordering of other memory.
    return next.fetch_add (1, std::memory_order_relaxed);
}

juce::String toText (CartPlayMode m)
{
    switch (m)
    {
        case CartPlayMode::piano:   return "piano";
        case CartPlayMode::toggle:  return "toggle";
        // Leaves the switch for the shared return, which also catches numbers outside the enum.
        case CartPlayMode::restart: break;
    }
    return "restart";
}

juce::String toText (CartBehavior b)
{
    // Testing for the non-zero value makes an unknown number such as 7 come out as "normal";
    // writing it as text therefore loses the number.
    return b == CartBehavior::looped ? "looped" : "normal";
}

juce::String toText (CartConcurrency c)
{
    return c == CartConcurrency::single ? "single" : "multi";
}

juce::String toText (InheritState s)
{
    return s == InheritState::override ? "override" : "inherit";
}

std::optional<CartPlayMode> cartPlayModeFromText (const juce::String& text)
{
    if (text == "restart") return CartPlayMode::restart;
    if (text == "piano")   return CartPlayMode::piano;
    if (text == "toggle")  return CartPlayMode::toggle;
    return std::nullopt;
}

std::optional<CartBehavior> cartBehaviorFromText (const juce::String& text)
{
    if (text == "normal") return CartBehavior::normal;
    if (text == "looped") return CartBehavior::looped;
    return std::nullopt;
}

std::optional<CartConcurrency> cartConcurrencyFromText (const juce::String& text)
{
    if (text == "multi")  return CartConcurrency::multi;
    if (text == "single") return CartConcurrency::single;
    return std::nullopt;
}

std::optional<InheritState> inheritStateFromText (const juce::String& text)
{
    if (text == "inherit")  return InheritState::inherit;
    if (text == "override") return InheritState::override;
    return std::nullopt;
}

juce::uint32 bankPaletteColour (int bankIndex) noexcept
{
    const int n = (int) bankPalette.size();
    // In C++ the remainder takes the sign of the dividend, so -1 % 20 is -1; adding 20 and
    // reducing again gives entry 19 instead of an index out of range.
    return bankPalette[(size_t) (((bankIndex % n) + n) % n)];
}

Bank makeDefaultBank (int index, int id)
{
    // Constructing the record draws a fresh runtimeToken, so a reset Bank can no longer be found
    // by its old token.
    Bank bank;
    bank.id = id;
    bank.index = index;
    // Widened to 64 bits before adding 1, so the largest int index does not overflow.
    bank.name = "Bank " + juce::String ((juce::int64) index + 1);
    bank.colour = bankPaletteColour (index);
    return bank;
}

const Bank* findBankById (const std::vector<Bank>& banks, int bankId) noexcept
{
    for (auto& bank : banks)
        if (bank.id == bankId)
            return &bank;
    return nullptr;
}

EffectiveCartPlayback resolveEffectiveCartPlayback (const Cart& cart, const Bank* bank,
                                                    const SetCartDefaults& set) noexcept
{
    const auto& pb = cart.playback;
    const BankCartSettings* b = bank != nullptr ? &bank->cartDefaults : nullptr;

    EffectiveCartPlayback result;
    // Each axis is resolved on its own: a pad can override play mode while its behaviour comes
    // from the Bank and its concurrency from the Set.
    result.playMode = isOverride (pb.playModeState) ? pb.playModeOverride
                    : (b != nullptr && isOverride (b->playModeState)) ? b->playModeOverride
                    : set.playMode;
    result.behavior = isOverride (pb.behaviorState) ? pb.behaviorOverride
                    : (b != nullptr && isOverride (b->behaviorState)) ? b->behaviorOverride
                    : set.behavior;
    result.concurrency = isOverride (pb.concurrencyState) ? pb.concurrencyOverride
                       : (b != nullptr && isOverride (b->concurrencyState)) ? b->concurrencyOverride
                       : set.concurrency;
    return result;
}

OutputRouting normaliseRouting (int outputBus, bool cueToHeadphones) noexcept
{
    const bool phone = outputBus == headphonesBus;
    return { phone ? headphonesBus : masterBus, phone ? false : cueToHeadphones };
}

OutputRouting resolveEffectiveCartRouting (const Cart& cart, const Bank* bank,
                                           const SetOutputRoutingDefaults& set) noexcept
{
    OutputRouting taken { set.outputBus, set.cueToHeadphones };
    // Bus and cue flag are taken as a pair from one level, never mixed between levels.
    if (isOverride (cart.routingMode))
        taken = { cart.outputBus, cart.cueToHeadphones };
    else if (bank != nullptr && isOverride (bank->defaultRoutingMode))
        taken = { bank->defaultOutputBus, bank->defaultCueToHeadphones };

    if (taken.outputBus == headphonesBus)
        taken.cueToHeadphones = false;
    // Unlike normaliseRouting, this keeps a pad's bus 3 as it is. An invalid bus 9 becomes 0 and
    // keeps its cue flag, since only the headphones bus clears it.
    if (taken.outputBus < 0 || taken.outputBus >= outputBusCount)
        taken.outputBus = masterBus;
    return taken;
}

} // namespace tarvelo
