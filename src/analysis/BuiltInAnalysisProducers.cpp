/*
 * Fills a registry with the built-in analyses. Tempo and key come with a producer object that can
 * run; the other four entries are descriptors alone.
 */
#include "analysis/BuiltInAnalysisProducers.h"

#include "analysis/BpmAnalysisProducer.h"
#include "analysis/KeyAnalysisProducer.h"

namespace tarvelo
{

int registerBuiltInAnalysisProducers (IngestAnalysisProducerRegistry& registry)
{
    // Adds up what the registry returns for each entry, so the total depends on its answers and is
    // not a fixed count.
    int registered = 0;
    registered += registry.registerDescriptor ({ "tarvelo.waveform", 3, ingestOutputArtifact, "Tarvelo Waveform Peaks" });
    registered += registry.registerDescriptor ({ "tarvelo.auto-trim", 2, ingestOutputRegions, "Tarvelo Auto Trim" });
    registered += registry.registerDescriptor ({ "tarvelo.loudness", 1, ingestOutputScalar, "Tarvelo Loudness" });
    registered += registry.registerProducer (std::make_shared<BpmAnalysisProducer>());
    registered += registry.registerProducer (std::make_shared<KeyAnalysisProducer>());
    registered += registry.registerDescriptor (
        { "tarvelo.analysis.stems", 1, ingestOutputArtifact, "Tarvelo Stem Artifacts" });
    return registered;
}

} // namespace tarvelo
