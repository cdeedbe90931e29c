#pragma once

#include <functional>

namespace tarvelo
{

// Answers true when long decoding work should give up, because its job was
// cancelled or its owner is going away. Every loop that can run for long
// over a file or a buffer (reading, hashing, walking frames, measuring,
// resampling, analysing) asks it every few blocks, so a stopping worker
// thread ends promptly. An empty predicate never stops.
using DecodeStopPredicate = std::function<bool()>;

inline bool stopRequested (const DecodeStopPredicate& shouldStop)
{
    return shouldStop && shouldStop();
}

} // namespace tarvelo
