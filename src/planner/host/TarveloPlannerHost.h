#pragma once

#include "planner/PlannerConfig.h"
#include "planner/PlannerInterfaces.h"
#include "planner/PreloadPlanner.h"
#include "planner/host/CueTopologyProvider.h"
#include "planner/host/FileDecoderService.h"
#include "planner/host/HeatLedger.h"
#include "planner/host/HostInterfaces.h"
#include "planner/host/HostMediaRegistry.h"
#include "planner/host/MetaStore.h"
#include "planner/host/PortableHostInfo.h"
#include "planner/host/SmoothedHostInfo.h"
#include "planner/host/StreamArmerService.h"
#include "planner/host/TrampolineListener.h"

#include <functional>
#include <memory>

namespace tarvelo::host
{

// One preload planner over real files at one output rate, with the services
// it is built on: media registry, topology, heat, metadata, file decoding,
// stream arming, host memory and a listener that forwards to the message
// thread. Owned by the planner host bundle (ShadowPlannerHost); the planner
// host manager reaches the planner, registry, topology and armer directly.
// Members are built in the order declared and destroyed the other way, the
// planner first.
class alignas (64) TarveloPlannerHost final
{
public:
    using WrapStreamArmer = std::function<std::unique_ptr<IStreamArmer> (IStreamArmer&)>;

    // What the host needs from outside; the five pointers up to `clock` are
    // required and must outlive the host.
    struct Deps
    {
        IAudioFileReaderFactory* readers = nullptr;
        IMetaBackend* meta = nullptr;
        IMessagePoster* poster = nullptr;
        IPlannerListener* uiListener = nullptr;
        IClock* clock = nullptr;
        IHostInfo* hostInfo = nullptr;     // null: the host's own PortableHostInfo
        WrapStreamArmer wrapStreamArmer;   // optional: the planner uses the armer it returns
    };

    static constexpr std::int32_t streamSlots = 16;
    static constexpr std::uint64_t streamRingFrames = 65536;
    static constexpr std::uint64_t streamLowWaterFrames = 32768;

    // Builds every member; no thread but the armer's refill thread starts.
    // Throws std::system_error when that thread cannot be started.
    TarveloPlannerHost (const PlannerConfig& config, const Deps& deps);

    // Stops the armer's refill thread, then destroys the members.
    ~TarveloPlannerHost();
    TarveloPlannerHost (const TarveloPlannerHost&) = delete;
    TarveloPlannerHost& operator= (const TarveloPlannerHost&) = delete;

    const PlannerConfig& config() const noexcept { return plannerConfig; }
    double hostRate() const noexcept { return rate; }
    PreloadPlanner& planner() noexcept { return preloadPlanner; }
    HostMediaRegistry& mediaRegistry() noexcept { return registry; }
    CueTopologyProvider& topologyProvider() noexcept { return topology; }
    HeatLedger& heatLedger() noexcept { return heat; }
    MetaStore& metaStore() noexcept { return meta; }
    FileDecoderService& decoderService() noexcept { return decoder; }
    StreamArmerService& streamArmer() noexcept { return armer; }
    IHostInfo& hostInfo() noexcept { return smoothedInfo; }
    TrampolineListener& trampolineListener() noexcept { return trampoline; }

private:
    const PlannerConfig plannerConfig;
    const double rate;
    HostMediaRegistry registry;
    CueTopologyProvider topology;
    HeatLedger heat;
    MetaStore meta;
    FileDecoderService decoder;
    StreamArmerService armer;
    std::unique_ptr<IStreamArmer> wrappedArmer;
    PortableHostInfo portableInfo;
    SmoothedHostInfo smoothedInfo;
    TrampolineListener trampoline;
    PreloadPlanner preloadPlanner;
};

} // namespace tarvelo::host
