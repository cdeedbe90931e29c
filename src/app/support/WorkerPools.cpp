#include "app/support/WorkerPools.h"

namespace tarvelo
{

void WorkerPools::drain()
{
    // Never a timed wait: JUCE kills a pool thread whose job outlives the
    // pool's own time-out, and a killed thread takes the whole process down
    // with it.
    for (auto* pool : { &setDiscovery, &outgoingStore, &autoTrim, &tombstonePurge })
        pool->removeAllJobs (true, -1);
}

} // namespace tarvelo
