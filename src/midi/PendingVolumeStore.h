#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace tarvelo
{

// The Master and Phone volumes a fader sets, stored once it rests: a change
// is applied at once by the caller, and written here only when no further
// change came for `quietMs` (or at flush()). A sweep of a fader thus costs
// one settings write, not one per message. Message thread only.
class PendingVolumeStore final
{
public:
    static constexpr juce::uint32 quietMs = 500;

    using Store = std::function<void (bool phone, float gain)>;
    using Clock = std::function<juce::uint32()>;

    PendingVolumeStore (Store store, Clock clock);

    void changed (bool phone, float gain);
    // Writes every volume that has rested for `quietMs`.
    void poll();
    // Writes everything still pending (shutdown).
    void flush();
    bool hasPending() const noexcept { return master.has_value() || phone.has_value(); }

private:
    struct Pending
    {
        float gain = 0.0f;
        juce::uint32 changedAt = 0;
    };

    void storeIfDue (bool isPhone, std::optional<Pending>& pending, bool force);

    Store store;
    Clock clock;
    std::optional<Pending> master, phone;
};

} // namespace tarvelo
