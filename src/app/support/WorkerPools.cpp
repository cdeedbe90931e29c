/*
 * Empties the pools one after another, blocking until each has finished.
 */
#include "app/support/WorkerPools.h"

namespace tarvelo
{

void WorkerPools::drain()
{
    for (auto* pool : { &setDiscovery, &outgoingStore, &autoTrim, &tombstonePurge })
        pool->removeAllJobsAndWait();
}

} // namespace tarvelo
