#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The main component's single-thread pools, one per kind of background job:
// Set list discovery, closing the outgoing Set store, the cue pad editor's
// auto-trim, the media tombstone purge. Owned by the main component, which
// lends each pool to the flows that queue work on it and drains them all at
// shutdown. Message thread only (the jobs run on the pools' threads).
struct WorkerPools final
{
    juce::ThreadPool setDiscovery { 1 };
    juce::ThreadPool outgoingStore { 1 };
    juce::ThreadPool autoTrim { 1 };
    juce::ThreadPool tombstonePurge { 1 };

    // Every queued job is dropped and every running one asked to stop and
    // waited for, however long it takes.
    void drain();
};

} // namespace tarvelo
