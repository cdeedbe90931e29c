#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// What the sample cache should hold of a cue pad: its fully decoded audio,
// only its hot-start head, or nothing but its facts.
enum class ResidencyTier : std::int32_t
{
    Metadata = 0,
    Head = 1,
    Full = 2
};

// Why a candidate scored as it did (bit flags).
namespace ResidencyReason
{
inline constexpr std::uint32_t playing = 0x001;
inline constexpr std::uint32_t visible = 0x002;
inline constexpr std::uint32_t currentSet = 0x004;
inline constexpr std::uint32_t urgentInflight = 0x008;
inline constexpr std::uint32_t fullInflight = 0x010;
inline constexpr std::uint32_t justAssigned = 0x020;
inline constexpr std::uint32_t headIneligible = 0x040;
inline constexpr std::uint32_t withinResidency = 0x080;
inline constexpr std::uint32_t cooldown = 0x100;
inline constexpr std::uint32_t lengthPenalty = 0x200;
inline constexpr std::uint32_t cold = 0x400;
} // namespace ResidencyReason

// One cue pad with media, as the preload scheduling sees it.
struct ResidencyCandidate
{
    std::int32_t cartId = 0;
    std::int32_t bankId = 0;
    std::int64_t fullBytes = 0; // 0: no estimate
    std::int64_t headBytes = 0; // 0: no head
    bool headEligible = false;
    bool visible = false;
    bool currentSet = false;
    bool playing = false;
    bool urgentInflight = false;
    bool fullInflight = false;
    bool justAssigned = false;
    bool withinResidency = false;
    bool cooldown = false;
    bool lengthPenalty = false;
    float heat = 0.0f;
};

struct ResidencyInput
{
    std::int64_t generation = 0;
    juce::String stableSetId;
    std::uint64_t budgetBytes = 0; // 0: no budget known
    bool cacheOver95Percent = false; // consulted only without a budget
    float fullFraction = 1.0f;       // share of the budget for full samples and heads together
    std::vector<ResidencyCandidate> candidates;
};

struct ResidencyEntry
{
    std::int32_t cartId = 0;
    std::int32_t bankId = 0;
    std::int32_t tier = static_cast<std::int32_t> (ResidencyTier::Metadata);
    float score = 0.0f;
    std::uint32_t reasons = 0;
    std::int64_t fullBytes = 0;
    bool visible = false;
    bool urgentInflight = false;
    bool playing = false;
};

struct ResidencyPlan
{
    std::int64_t generation = 0;
    juce::String stableSetId;
    std::vector<ResidencyEntry> entries; // highest score first
    std::uint64_t fullBytes = 0;         // of the entries given Full
    std::uint64_t headBytes = 0;         // of the entries given Head
    std::uint64_t budgetBytes = 0;
};

// Ranks every candidate (pure; message thread in practice): a pad that is
// playing, being decoded for a press or in a full decode, just assigned or
// without a head option always gets Full and uses up allowance ahead of the
// pads ranked below it; the others get Full while their bytes fit the
// budget's share left after every head is reserved, else Head.
ResidencyPlan planSampleResidency (const ResidencyInput& input);

// "Metadata", "Head", "Full"; anything else "?".
juce::String residencyTierName (std::int32_t tier);

// The set reasons' names joined by "," in bit order, or "none".
juce::String formatResidencyReasons (std::uint32_t reasons);

} // namespace tarvelo
