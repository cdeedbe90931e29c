/*
 * Joins cue records, kept at each media file's own rate, with the tier lists that name them, and
 * gives the planner the result in host-rate frames. Records and lists are stored separately and
 * meet only in a snapshot, so a list may name a cue before its record arrives. Each method here
 * holds the mutex for its whole body, so a snapshot never sees half of an update.
 */
#include "planner/host/CueTopologyProvider.h"

#include <algorithm>
#include <cmath>

namespace tarvelo::host
{

void CueTopologyProvider::snapshot (TopologySnapshot& out)
{
    const std::lock_guard<std::mutex> hold (lock);
    out.clear();
    // A source's position is its list number: the null holds the place of list 3, and without it D
    // would land there.
    const std::vector<std::uint64_t>* sources[TopologySnapshot::listCount] = { &tierA, &tierB, &tierC, nullptr,
                                                                              &tierD };
    for (int list = 0; list < TopologySnapshot::listCount; ++list)
    {
        if (sources[list] == nullptr)
            continue;
        auto& target = out.lists[(std::size_t) list];
        for (const auto cueId : *sources[list])
        {
            const auto found = cues.find (cueId);
            if (found == cues.end())
                continue;
            const auto& r = found->second;
            // A record without a usable rate cannot be placed (and would
            // make the rescale undefined): it is not listed.
            if (! (r.sourceRate > 0.0) || ! std::isfinite (r.sourceRate))
                continue;
            // Host frames per source frame: with media at 44100 and a host at 48000, a start of
            // 44100 becomes 48000. Start and length are rounded separately, so their sum can
            // differ by a frame from the rescaled end.
            const double scale = rate / r.sourceRate;
            const auto start = std::max<long long> (0, std::llround ((double) r.startFrame * scale));
            const auto length = std::llround ((double) r.lengthFrames * scale);
            // This also catches regions that round away: 1 frame at 192000 is 0.25 frames at
            // 48000, which becomes 0.
            if (length <= 0)
                continue;
            target.push_back ({ r.cueId, r.mediaId, (std::int64_t) start, (std::int64_t) length, r.loop });
        }
    }
}

void CueTopologyProvider::storeCue (const CueTopologyRecord& record)
{
    const std::lock_guard<std::mutex> hold (lock);
    cues[record.cueId] = record;
}

void CueTopologyProvider::removeCue (std::uint64_t cueId)
{
    const std::lock_guard<std::mutex> hold (lock);
    cues.erase (cueId);
    // Removes repeated entries of the id too, and keeps the remaining ids in their order.
    for (auto* list : { &tierA, &tierB, &tierC, &tierD })
        list->erase (std::remove (list->begin(), list->end(), cueId), list->end());
}

// All four lists change under one lock, so a snapshot never mixes old and new tiers. Ids are not
// checked against the records here.
void CueTopologyProvider::setTierLists (std::vector<std::uint64_t> a, std::vector<std::uint64_t> b,
                                        std::vector<std::uint64_t> c, std::vector<std::uint64_t> d)
{
    const std::lock_guard<std::mutex> hold (lock);
    tierA = std::move (a);
    tierB = std::move (b);
    tierC = std::move (c);
    tierD = std::move (d);
}

} // namespace tarvelo::host
