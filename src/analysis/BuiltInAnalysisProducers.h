#pragma once

#include "analysis/IngestAnalysisProducerRegistry.h"

namespace tarvelo
{

// Registers the six built-in analyses in their fixed order (waveform,
// auto-trim and loudness reserved; tempo and key producers; stems
// reserved) and returns how many registrations succeeded. Keeps no state.
int registerBuiltInAnalysisProducers (IngestAnalysisProducerRegistry& registry);

} // namespace tarvelo
