#pragma once

#include "model/SetRecords.h"

namespace tarvelo
{

// The volume and fades a cue pad really plays, and per axis whether the value
// came from the pad's own override. The launch, the cue pad editor and the
// fingerprints all resolve through resolveEffectiveCartAudio.
struct EffectiveCartAudio
{
    float gainDb = 0.0f;
    int fadeInMs = 0;
    int fadeOutMs = 250;
    bool gainOverridden = false;
    bool fadeInOverridden = false;
    bool fadeOutOverridden = false;

    bool operator== (const EffectiveCartAudio&) const = default;
};

// 12 dB or more gives 12, below -60 gives -60, not a number gives 0.
float clampGainDb (float gainDb) noexcept;

// Clamped to 0..5000 ms.
int clampFadeMs (int fadeMs) noexcept;

// Each axis takes the pad's override when its state is exactly override,
// else the Bank's default; then the values are clamped into range.
EffectiveCartAudio resolveEffectiveCartAudio (const BankAudioDefaults& bankDefaults,
                                              const CartAudioSettings& cartAudio) noexcept;

// The same against the pad's Bank; without a Bank the neutral defaults
// (0 dB, 0 ms, 250 ms) stand in.
EffectiveCartAudio resolveEffectiveCartAudio (const Cart& cart, const Bank* bank) noexcept;

} // namespace tarvelo
