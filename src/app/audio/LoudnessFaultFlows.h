#pragma once

#include "model/SetModel.h"
#include "runtime/RuntimeServices.h"

#include <cstdint>

namespace tarvelo
{

class SampleBuffer;

// Loudness faults found while decoding the open Set's pads: queued for the
// diagnostics journal, which records a fault only while the pad still plays
// the file it was found in and while its owner lives. Owned by the main
// component; message thread only.
class LoudnessFaultFlows final
{
public:
    LoudnessFaultFlows (RuntimeServices& runtime, const SetModel& setModel) noexcept
        : runtime (runtime), setModel (setModel) {}

    // Queues `buffer`'s loudness fault, if it has one, for the pad `cartId`.
    void noteLoudnessFault (std::int32_t cartId, const juce::String& filePath, const SampleBuffer& buffer);
    // True while a queued fault may still be recorded: its owner is this one
    // and the pad still plays `subject`.
    bool isLoudnessFaultCurrent (std::int32_t cartId, std::uintptr_t ownerToken, const juce::String& subject) const;
    // The token a queued fault carries, so that a fault of an owner that is
    // gone is never recorded.
    std::uintptr_t loudnessFaultOwnerToken() const noexcept { return reinterpret_cast<std::uintptr_t> (this); }

private:
    RuntimeServices& runtime;
    const SetModel& setModel;
};

} // namespace tarvelo
