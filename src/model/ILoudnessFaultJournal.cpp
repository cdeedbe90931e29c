#include "model/ILoudnessFaultJournal.h"

#include <mutex>

namespace tarvelo
{

namespace
{
// Guards the slot and every report through it, so that unregistering waits
// for a report in flight. Reports are rare (a Set read that repaired
// something, a file refused at import), so the lock is seldom contended.
std::mutex& slotMutex()
{
    static std::mutex m;
    return m;
}

ILoudnessFaultJournal*& slot()
{
    static ILoudnessFaultJournal* journal = nullptr;
    return journal;
}
} // namespace

void ILoudnessFaultJournal::registerInstance (ILoudnessFaultJournal* journal)
{
    const std::lock_guard lock (slotMutex());
    slot() = journal;
}

bool ILoudnessFaultJournal::report (const LoudnessPersistedRepair& record)
{
    const std::lock_guard lock (slotMutex());
    if (slot() == nullptr)
        return false;
    slot()->recordPersistedRepair (record);
    return true;
}

bool ILoudnessFaultJournal::report (const LoudnessFaultRecord& record)
{
    const std::lock_guard lock (slotMutex());
    if (slot() == nullptr)
        return false;
    slot()->recordFault (record);
    return true;
}

} // namespace tarvelo
