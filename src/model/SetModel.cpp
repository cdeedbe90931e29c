/*
 * Keeps a Set's Banks and cue pads consistent while they are looked up, edited, moved and deleted.
 * Callers address a Bank by its index, but a pad refers to its Bank by id, so a place lookup first
 * turns the index into a Bank and then scans the pads for that id and slot. New defaults at Set or
 * Bank level are pushed downwards, turning the levels below back to inherit. Change messages go
 * out once the records are complete; JUCE delivers them asynchronously, so listeners read the
 * finished state, and several sent in quick succession may arrive as one.
 */
#include "model/SetModel.h"

#include "model/InvariantText.h"
#include "model/SetFingerprint.h"

#include <algorithm>

namespace tarvelo
{

// No listener can be attached this early, so the change message sent by the reset reaches nobody.
SetModel::SetModel()
{
    resetToNewSet();
}

SetModel::~SetModel() = default;

//==============================================================================
void SetModel::resetToNewSet()
{
    banks.clear();
    carts.clear();
    nextCartId = 1;
    routing = {};
    keyboard = {};
    cartDefaults = {};

    // Indexes start at 0 and ids at 1, so the new Banks are (0, 1), (1, 2), (2, 3) and (3, 4).
    for (int i = 0; i < minBankCount; ++i)
        banks.push_back (makeDefaultBank (i, i + 1));

    sendChangeMessage();
}

void SetModel::replaceBanksAndCarts (std::vector<Bank>&& newBanks, std::vector<Cart>&& newCarts)
{
    banks = std::move (newBanks);
    // A vector that was moved from by assignment is valid but otherwise unspecified; clearing it
    // guarantees the caller an empty list.
    newBanks.clear();

    carts.clear();
    carts.reserve (newCarts.size());
    // Given pads keep their ids, so numbering resumes above the largest: ids 3, 9 and 4 make the
    // next one 10. Starting from 0 gives 1 for an empty list.
    int largestId = 0;
    for (const auto& cart : newCarts)
    {
        carts.push_back (std::make_unique<Cart> (cart));
        largestId = std::max (largestId, cart.id);
    }
    newCarts.clear();
    nextCartId = largestId + 1;

    sendChangeMessage();
}

void SetModel::setCartDefaults (const SetCartDefaults& defaults)
{
    cartDefaults = defaults;

    // An inheriting Bank axis carries the Set's value in its override field, so the values must be
    // refreshed together with the states.
    for (auto& bank : banks)
    {
        auto& b = bank.cartDefaults;
        b.playModeState = InheritState::inherit;
        b.playModeOverride = defaults.playMode;
        b.behaviorState = InheritState::inherit;
        b.behaviorOverride = defaults.behavior;
        b.concurrencyState = InheritState::inherit;
        b.concurrencyOverride = defaults.concurrency;
    }

    // Only the states change here. The pads' old override values stay in the record, but
    // resolveEffectiveCartPlayback ignores them while the axis inherits.
    for (auto& cart : carts)
    {
        cart->playback.playModeState = InheritState::inherit;
        cart->playback.behaviorState = InheritState::inherit;
        cart->playback.concurrencyState = InheritState::inherit;
    }

    sendChangeMessage();
}

namespace
{
// One playback axis of a Bank against the Set's value: an override that
// merely repeats the Set's value inherits, an inheriting axis carries the
// Set's value, and an unknown state is kept as it is.
template <typename Value>
void settleBankAxis (InheritState& state, Value& value, InheritState givenState, Value givenValue, Value setValue)
{
    // With the Set at toggle, override/toggle and inherit/piano are both stored as inherit/toggle,
    // while override/piano stays as given.
    state = givenState;
    value = givenValue;
    if (givenState == InheritState::override && givenValue == setValue)
        state = InheritState::inherit;
    else if (givenState == InheritState::inherit)
        value = setValue;
}
} // namespace

bool SetModel::setBankCartSettings (int bankIndex, const BankCartSettings& settings)
{
    auto* bank = findBank (bankIndex);
    if (bank == nullptr)
        return false;

    // Settled in a local record first, so the result is right even when `settings` refers to this
    // Bank's own cartDefaults.
    BankCartSettings stored;
    settleBankAxis (stored.playModeState, stored.playModeOverride,
                    settings.playModeState, settings.playModeOverride, cartDefaults.playMode);
    settleBankAxis (stored.behaviorState, stored.behaviorOverride,
                    settings.behaviorState, settings.behaviorOverride, cartDefaults.behavior);
    settleBankAxis (stored.concurrencyState, stored.concurrencyOverride,
                    settings.concurrencyState, settings.concurrencyOverride, cartDefaults.concurrency);
    bank->cartDefaults = stored;

    // The Bank's pads give up their own overrides, so the settings just stored take effect for all
    // of them; pads of other Banks are untouched.
    for (auto& cart : carts)
    {
        if (cart->bankId != bank->id)
            continue;
        cart->playback.playModeState = InheritState::inherit;
        cart->playback.behaviorState = InheritState::inherit;
        cart->playback.concurrencyState = InheritState::inherit;
    }

    sendChangeMessage();
    return true;
}

void SetModel::setOutputRoutingDefaults (const SetOutputRoutingDefaults& defaults)
{
    // Normalised once so that the Set, the Banks and the pads all store the same pair. Bus 3 with
    // the cue flag on becomes bus 0 with the flag on; bus 1 always loses the flag.
    const auto normalised = normaliseRouting (defaults.outputBus, defaults.cueToHeadphones);
    routing = { normalised.outputBus, normalised.cueToHeadphones };

    for (auto& bank : banks)
    {
        bank.defaultRoutingMode = (int) InheritState::inherit;
        bank.defaultOutputBus = normalised.outputBus;
        bank.defaultCueToHeadphones = normalised.cueToHeadphones;
    }

    for (auto& cart : carts)
    {
        cart->routingMode = (int) InheritState::inherit;
        cart->outputBus = normalised.outputBus;
        cart->cueToHeadphones = normalised.cueToHeadphones;
    }

    sendChangeMessage();
}

bool SetModel::setBankRouting (int bankIndex, int routingMode, int outputBus, bool cueToHeadphones)
{
    auto* bank = findBank (bankIndex);
    if (bank == nullptr)
        return false;

    const auto given = normaliseRouting (outputBus, cueToHeadphones);
    // `routing` is a public field and may hold values that never went through
    // setOutputRoutingDefaults, so it is normalised before the comparison.
    const auto setRouting = normaliseRouting (routing.outputBus, routing.cueToHeadphones);
    // Compared after normalising: an override to bus 3 without cue, in a Set on bus 0 without cue,
    // becomes the same pair and is stored as inherit.
    const bool overrides = isOverride (routingMode) && given != setRouting;
    const auto stored = overrides ? given : setRouting;

    bank->defaultRoutingMode = (int) (overrides ? InheritState::override : InheritState::inherit);
    bank->defaultOutputBus = stored.outputBus;
    bank->defaultCueToHeadphones = stored.cueToHeadphones;

    const auto padRouting = normaliseRouting (bank->defaultOutputBus, bank->defaultCueToHeadphones);
    for (auto& cart : carts)
    {
        if (cart->bankId != bank->id)
            continue;
        cart->routingMode = (int) InheritState::inherit;
        cart->outputBus = padRouting.outputBus;
        cart->cueToHeadphones = padRouting.cueToHeadphones;
    }

    sendChangeMessage();
    return true;
}

juce::String SetModel::computeContentFingerprint() const
{
    // Computed from the current records on each call; the contentFingerprint field is neither read
    // as a cache nor updated here.
    return fingerprintOfLines ("fp2:", contentFingerprintLines (*this));
}

juce::String SetModel::computeBankFingerprint (const Bank& bank) const
{
    return fingerprintOfLines ("bankfp2:", bankFingerprintLines (*this, bank));
}

//==============================================================================
const Bank* SetModel::firstBankWithIndex (int bankIndex) const noexcept
{
    for (auto& bank : banks)
        if (bank.index == bankIndex)
            return &bank;
    return nullptr;
}

Bank* SetModel::findBankByRuntimeToken (std::uint64_t token) noexcept
{
    for (auto& bank : banks)
        if (bank.runtimeToken == token)
            return &bank;
    return nullptr;
}

Bank* SetModel::findBank (int bankIndex) noexcept
{
    return const_cast<Bank*> (firstBankWithIndex (bankIndex));
}

const Bank* SetModel::findBank (int bankIndex) const noexcept
{
    return firstBankWithIndex (bankIndex);
}

// Matches on the Bank's id, not its index, which is why removeBank can renumber Banks without
// touching any pad.
int SetModel::findCartPosition (const Bank& bank, int slot) const noexcept
{
    for (size_t i = 0; i < carts.size(); ++i)
        if (carts[i]->bankId == bank.id && carts[i]->slot == slot)
            return (int) i;
    return -1;
}

Cart* SetModel::findCart (int bankIndex, int slot) noexcept
{
    // std::as_const selects the const overload; without it this function would call itself
    // endlessly. Casting const away is valid because the model itself is not const here.
    return const_cast<Cart*> (std::as_const (*this).findCart (bankIndex, slot));
}

const Cart* SetModel::findCart (int bankIndex, int slot) const noexcept
{
    const auto* bank = firstBankWithIndex (bankIndex);
    if (bank == nullptr)
        return nullptr;
    const int pos = findCartPosition (*bank, slot);
    return pos >= 0 ? carts[(size_t) pos].get() : nullptr;
}

Cart* SetModel::findCartById (int cartId) noexcept
{
    return const_cast<Cart*> (std::as_const (*this).findCartById (cartId));
}

const Cart* SetModel::findCartById (int cartId) const noexcept
{
    for (auto& cart : carts)
        if (cart->id == cartId)
            return cart.get();
    return nullptr;
}

Cart& SetModel::getOrCreateCart (int bankIndex, int slot)
{
    if (auto* existing = findCart (bankIndex, slot))
        return *existing;

    const auto* bank = firstBankWithIndex (bankIndex);
    auto cart = std::make_unique<Cart>();
    cart->id = nextCartId++;
    cart->bankId = bank != nullptr ? bank->id : -1;
    cart->slot = slot;
    // The list may reallocate its unique_ptrs, but the Cart records stay where they are, so
    // references handed out earlier remain valid.
    carts.push_back (std::move (cart));
    return *carts.back();
}

void SetModel::removeCart (int bankIndex, int slot)
{
    const auto* bank = firstBankWithIndex (bankIndex);
    if (bank == nullptr)
        return;
    const int pos = findCartPosition (*bank, slot);
    if (pos >= 0)
        carts.erase (carts.begin() + pos);
}

bool SetModel::moveCart (int fromBankIndex, int fromSlot, int toBankIndex, int toSlot)
{
    if (fromBankIndex == toBankIndex && fromSlot == toSlot)
        return false;
    // A negative slot is no place on any grid, and a Set holding one cannot be saved.
    if (fromSlot < 0 || toSlot < 0)
        return false;

    const auto* fromBank = firstBankWithIndex (fromBankIndex);
    const auto* toBank = firstBankWithIndex (toBankIndex);
    if (fromBank == nullptr || toBank == nullptr)
        return false;

    // Both places are looked up before either pad changes. Once the source had moved, a search for
    // the target place could find the source itself.
    auto* source = findCart (fromBankIndex, fromSlot);
    auto* target = findCart (toBankIndex, toSlot);
    if (source == nullptr && target == nullptr)
        return false;

    const int fromBankId = fromBank->id;
    const int toBankId = toBank->id;
    if (source != nullptr)
    {
        source->bankId = toBankId;
        source->slot = toSlot;
    }
    // Runs even when the source place is empty, so a pad at the target then moves back to the
    // source place. Only the place fields change; ids, list order and pointers stay the same.
    if (target != nullptr)
    {
        target->bankId = fromBankId;
        target->slot = fromSlot;
    }

    sendChangeMessage();
    return true;
}

//==============================================================================
int SetModel::nextBankId() const noexcept
{
    int largest = 0;
    for (auto& bank : banks)
        largest = std::max (largest, bank.id);
    // An id above the largest may have been used before: after Bank 5 of ids 1 to 5 is removed,
    // the next Bank is 5 again. Pads must therefore be deleted with their Bank, or the new one
    // would take them over.
    return banks.empty() ? 1 : largest + 1;
}

int SetModel::addBank()
{
    if ((int) banks.size() >= maxBankCount)
        return -1;

    // The count serves as the next free index, which relies on the indexes running from 0 without
    // gaps.
    const int index = (int) banks.size();
    banks.push_back (makeDefaultBank (index, nextBankId()));
    sendChangeMessage();
    return index;
}

bool SetModel::setSetName (const juce::String& name)
{
    if (name == displayName)
        return false;
    displayName = name;
    // Only ever raised here: changing the name and then changing it back leaves the flag set.
    displayNameDirty = true;
    return true;
}

bool SetModel::renameBank (int bankIndex, const juce::String& newName)
{
    auto* bank = findBank (bankIndex);
    const auto trimmed = trimInvariant (newName);
    if (bank == nullptr || trimmed.isEmpty())
        return false;

    bank->name = trimmed;
    sendChangeMessage();
    return true;
}

// Destroys the pads, so pointers to them dangle afterwards, while pointers to the remaining pads
// stay valid. It sends no message; the calling operation does that.
void SetModel::removeCartsOfBank (int bankId)
{
    carts.erase (std::remove_if (carts.begin(), carts.end(),
                                 [bankId] (const std::unique_ptr<Cart>& c) { return c->bankId == bankId; }),
                 carts.end());
}

bool SetModel::removeBank (int bankIndex)
{
    if ((int) banks.size() <= minBankCount)
        return false;

    const auto* bank = firstBankWithIndex (bankIndex);
    if (bank == nullptr)
        return false;

    // The pads go first because `bank` points into the list that the erase below shifts, so its id
    // cannot be read through it afterwards.
    removeCartsOfBank (bank->id);
    banks.erase (std::remove_if (banks.begin(), banks.end(),
                                 [bankIndex] (const Bank& b) { return b.index == bankIndex; }),
                 banks.end());
    // Closes the gap: after removing index 1 from 0 to 4, the old 2, 3 and 4 become 1, 2 and 3.
    for (auto& b : banks)
        if (b.index > bankIndex)
            --b.index;

    sendChangeMessage();
    return true;
}

bool SetModel::resetBank (int bankIndex)
{
    auto* bank = findBank (bankIndex);
    if (bank == nullptr)
        return false;

    // Taken while the old Bank is still in the list, so the new id differs from the old one: with
    // ids 1 to 4, resetting Bank 4 gives 5.
    const int newId = nextBankId();
    // Must come before the assignment, which overwrites the id that the old pads are found by.
    removeCartsOfBank (bank->id);
    *bank = makeDefaultBank (bankIndex, newId);

    sendChangeMessage();
    return true;
}

bool SetModel::hasCartsInBank (int bankId) const noexcept
{
    return std::any_of (carts.begin(), carts.end(),
                        [bankId] (const std::unique_ptr<Cart>& c) { return c->bankId == bankId; });
}

bool SetModel::canAddImportedBanks (int count) const
{
    if (count < 1)
        return true;

    int emptyBanks = 0;
    for (auto& bank : banks)
        if (! hasCartsInBank (bank.id))
            ++emptyBanks;
    // With 38 Banks, 3 of them empty, 5 imports need 2 new Banks and reach exactly 40, which fits;
    // 6 would need 41.
    return std::max (0, count - emptyBanks) + (int) banks.size() <= maxBankCount;
}

} // namespace tarvelo
