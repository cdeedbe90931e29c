/*
 * Keeps the latest gain of each volume with the time it was set, so every new change restarts the
 * quiet wait before poll() passes it on; flush() skips that wait.
 */
#include "midi/PendingVolumeStore.h"

namespace tarvelo
{

PendingVolumeStore::PendingVolumeStore (Store s, Clock c) : store (std::move (s)), clock (std::move (c))
{
}

void PendingVolumeStore::changed (bool isPhone, float gain)
{
    (isPhone ? phone : master) = Pending { gain, clock() };
}

void PendingVolumeStore::storeIfDue (bool isPhone, std::optional<Pending>& pending, bool force)
{
    if (! pending.has_value())
        return;
    // Wrap-around subtraction of the millisecond counter.
    if (! force && clock() - pending->changedAt < quietMs)
        return;
    const auto gain = pending->gain;
    // Cleared before the callback runs, so a change() made from inside it stays pending instead of
    // being wiped.
    pending.reset();
    if (store)
        store (isPhone, gain);
}

void PendingVolumeStore::poll()
{
    storeIfDue (false, master, false);
    storeIfDue (true, phone, false);
}

void PendingVolumeStore::flush()
{
    storeIfDue (false, master, true);
    storeIfDue (true, phone, true);
}

} // namespace tarvelo
