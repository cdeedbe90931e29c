/*
 * Picks volume and fades for a cue pad axis by axis. The Cart overload only chooses which defaults
 * apply and passes them on. The other overload selects first and clamps last, so an out-of-range
 * number is corrected whether it came from the pad or the Bank.
 */
#include "model/EffectiveCartAudio.h"

#include <cmath>

namespace tarvelo
{

float clampGainDb (float gainDb) noexcept
{
    // Not a number fails both comparisons below and would come back unchanged, so it is caught
    // first.
    if (std::isnan (gainDb))
        return 0.0f;
    if (gainDb >= maxGainDb)
        return maxGainDb;
    if (gainDb < minGainDb)
        return minGainDb;
    return gainDb;
}

int clampFadeMs (int fadeMs) noexcept
{
    return fadeMs < 0 ? 0 : (fadeMs > maxFadeMs ? maxFadeMs : fadeMs);
}

EffectiveCartAudio resolveEffectiveCartAudio (const BankAudioDefaults& bankDefaults,
                                              const CartAudioSettings& cartAudio) noexcept
{
    EffectiveCartAudio result;
    result.gainOverridden = isOverride (cartAudio.gainState);
    result.fadeInOverridden = isOverride (cartAudio.fadeInState);
    result.fadeOutOverridden = isOverride (cartAudio.fadeOutState);
    // The flag set above makes the choice, so flag and value always agree: an override of 20 dB
    // plays as 12 and still counts as overridden.
    result.gainDb = clampGainDb (result.gainOverridden ? cartAudio.gainOverrideDb : bankDefaults.gainDb);
    result.fadeInMs = clampFadeMs (result.fadeInOverridden ? cartAudio.fadeInOverrideMs : bankDefaults.fadeInMs);
    result.fadeOutMs = clampFadeMs (result.fadeOutOverridden ? cartAudio.fadeOutOverrideMs : bankDefaults.fadeOutMs);
    return result;
}

EffectiveCartAudio resolveEffectiveCartAudio (const Cart& cart, const Bank* bank) noexcept
{
    return resolveEffectiveCartAudio (bank != nullptr ? bank->audioDefaults : BankAudioDefaults {}, cart.audio);
}

} // namespace tarvelo
