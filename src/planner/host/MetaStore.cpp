/*
 * Resolves a cue to its media key and the key to a record; a miss at either step gives a default
 * result.
 */
#include "planner/host/MetaStore.h"

#include <algorithm>

namespace tarvelo::host
{

MetaLookup MetaStore::lookup (std::uint64_t cueId)
{
    const auto key = keyOf (cueId);
    if (key.empty())
        return {};
    MediaMetaRecord record;
    if (! backend.lookup (key, record))
        return {};
    // A negative byte count would turn huge as unsigned; raised to 0 it gives 40.
    return { true, (std::uint64_t) std::max<std::int64_t> (0, record.bytes) + recordOverheadBytes };
}

} // namespace tarvelo::host
