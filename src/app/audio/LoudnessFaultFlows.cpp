/*
 * Turns a fault found in a decoded buffer into a queue entry, and later tells whether that entry
 * still matches this owner and the pad's present file.
 */
#include "app/audio/LoudnessFaultFlows.h"

#include "audio/cache/SampleBuffer.h"

namespace tarvelo
{

void LoudnessFaultFlows::noteLoudnessFault (std::int32_t cartId, const juce::String& filePath, const SampleBuffer& buffer)
{
    if (buffer.loudnessFault.kind == LoudnessFaultKind::none)
        return;
    // Kinds 1, 2 and 4 are queued as they are and the rest become 3, so a kind of 5 is queued as
    // 3.
    const auto kind = (int) buffer.loudnessFault.kind;
    runtime.pendingLoudnessFaults.add ({ cartId, loudnessFaultOwnerToken(), filePath,
                                        kind == 1 || kind == 2 || kind == 4 ? kind : 3, buffer.loudnessFault.lufs,
                                        buffer.loudnessFault.channels, buffer.loudnessFault.truePeak });
}

bool LoudnessFaultFlows::isLoudnessFaultCurrent (std::int32_t cartId, std::uintptr_t ownerToken,
                                                 const juce::String& subject) const
{
    if (ownerToken != loudnessFaultOwnerToken())
        return false;
    const auto* cart = setModel.findCartById (cartId);
    return cart != nullptr && cart->filePath.isNotEmpty() && cart->filePath == subject;
}

} // namespace tarvelo
