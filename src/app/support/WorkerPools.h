#pragma once

#include "platform/WorkerPool.h"

namespace tarvelo
{

// The main component's single-thread pools, one per kind of background job:
// Set list discovery, closing the outgoing Set store, the cue pad editor's
// auto-trim, the media tombstone purge. Owned by the main component, which
// lends each pool to the flows that queue work on it and drains them all at
// shutdown. Message thread only (the jobs run on the pools' threads).
struct WorkerPools final
{
    platform::WorkerPool setDiscovery { { "Tarvelo Set discovery", 1, false } };
    platform::WorkerPool outgoingStore { { "Tarvelo outgoing store", 1, false } };
    platform::WorkerPool autoTrim { { "Tarvelo auto-trim", 1, false } };
    platform::WorkerPool tombstonePurge { { "Tarvelo tombstone purge", 1, false } };

    // Every queued job is dropped and every running one asked to stop and
    // waited for, however long it takes.
    void drain();
};

} // namespace tarvelo
