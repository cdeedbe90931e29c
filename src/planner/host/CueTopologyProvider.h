#pragma once

#include "planner/PlannerInterfaces.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tarvelo::host
{

// A bound cue as the host manager records it: its region at the media's own
// rate.
struct CueTopologyRecord
{
    std::uint64_t cueId = 0;
    std::uint64_t mediaId = 0;
    std::int64_t startFrame = 0;   // source-rate frames
    std::int64_t lengthFrames = 0; // source-rate frames
    double sourceRate = 0.0;
    std::uint8_t loop = 0;
};

// The planner's topology: the bound cues and four tier lists (A full, B and
// C head, D metadata), which the host manager writes on the message thread
// and the planner's main loop snapshots, rescaled to the host rate. One
// mutex guards everything. Owned by the planner host.
class CueTopologyProvider final : public ITopologySource
{
public:
    explicit CueTopologyProvider (double hostRate) : rate (hostRate) {}

    // Lists 0, 1, 2 and 4 from A, B, C and D, list 3 empty; unknown ids and
    // regions of no length are skipped.
    void snapshot (TopologySnapshot& out) override;

    void storeCue (const CueTopologyRecord& record);
    // Erases the cue's record and its id from every tier list.
    void removeCue (std::uint64_t cueId);
    void setTierLists (std::vector<std::uint64_t> a, std::vector<std::uint64_t> b, std::vector<std::uint64_t> c,
                       std::vector<std::uint64_t> d);

    double hostRate() const noexcept { return rate; }

private:
    const double rate;
    std::mutex lock;
    std::unordered_map<std::uint64_t, CueTopologyRecord> cues;
    std::vector<std::uint64_t> tierA, tierB, tierC, tierD;
};

} // namespace tarvelo::host
