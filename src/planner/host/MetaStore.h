#pragma once

#include "planner/PlannerInterfaces.h"
#include "planner/host/HostInterfaces.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tarvelo::host
{

// The planner's view of cue metadata: a cue is known when the metadata
// backend has a record for its media key; its footprint is the record's
// byte count plus 40. Holds no lock of its own. Owned by the planner host;
// called from decode workers.
class MetaStore final : public IMetaSource
{
public:
    // The cue's media key, empty when the cue or its media is unknown.
    using KeyFunction = std::function<std::string (std::uint64_t cueId)>;

    MetaStore (IMetaBackend& metaBackend, KeyFunction keyOfCue) : backend (metaBackend), keyOf (std::move (keyOfCue)) {}

    MetaLookup lookup (std::uint64_t cueId) override;
    void forget (std::uint64_t) override {}

    static constexpr std::uint64_t recordOverheadBytes = 40;

private:
    IMetaBackend& backend;
    KeyFunction keyOf;
};

} // namespace tarvelo::host
