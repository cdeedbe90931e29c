/*
 * Wires the host services into one planner and takes them down in order. Members take references
 * to ones declared before them, so the declaration order in the class must follow these
 * dependencies. A wrapper that returns null leaves the planner with the plain armer.
 */
#include "planner/host/TarveloPlannerHost.h"

namespace tarvelo::host
{

TarveloPlannerHost::TarveloPlannerHost (const PlannerConfig& config, const Deps& deps)
    : plannerConfig (sanitizePlannerConfig (config)),
      rate (plannerConfig.sampleRate),
      topology (rate),
      heat (*deps.clock),
      meta (*deps.meta, [this] (std::uint64_t cueId) { return registry.mediaKeyOfCue (cueId); }),
      decoder (*deps.readers, rate, plannerConfig.channels),
      armer (decoder, plannerConfig.channels,
             [this] { return (std::int64_t) (rate * plannerConfig.headSeconds); }, streamSlots, streamRingFrames,
             streamLowWaterFrames),
      wrappedArmer (deps.wrapStreamArmer ? deps.wrapStreamArmer (armer) : nullptr),
      smoothedInfo (deps.hostInfo != nullptr ? *deps.hostInfo : static_cast<IHostInfo&> (portableInfo), *deps.clock),
      trampoline (*deps.poster, *deps.uiListener),
      preloadPlanner (plannerConfig, topology, heat, decoder,
                      wrappedArmer != nullptr ? *wrappedArmer : static_cast<IStreamArmer&> (armer), meta,
                      smoothedInfo, trampoline)
{
    // Possible only here, since the signal belongs to the planner, which is built after the armer.
    armer.setSlotFreedWake (&preloadPlanner.mainLoopWakeSignal());
}

TarveloPlannerHost::~TarveloPlannerHost()
{
    // The refill thread signals the planner's main loop: it ends before the
    // planner goes.
    armer.setSlotFreedWake (nullptr);
    // Slots still in use are freed here and signal nobody, as the wake pointer is already null.
    armer.stopThread();
}

} // namespace tarvelo::host
