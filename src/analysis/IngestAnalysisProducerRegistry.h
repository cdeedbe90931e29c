#pragma once

#include "analysis/IngestAnalysisProducer.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvelo
{

// Descriptors and producers by id. The first descriptor of an id wins; a
// descriptor without a producer reserves the id, version and class for a
// producer registered later. Entries are never removed. One lock covers
// every call (registrations from the owner's thread, lookups also from the
// scheduler's thread). Owned by the ingest analysis service.
class IngestAnalysisProducerRegistry final
{
public:
    bool registerDescriptor (const IngestAnalysisProducerDescriptor& descriptor);
    bool registerProducer (std::shared_ptr<IngestAnalysisProducer> producer);
    std::optional<IngestAnalysisProducerDescriptor> findDescriptor (const juce::String& id) const;
    std::shared_ptr<IngestAnalysisProducer> findProducer (const juce::String& id) const;
    // Ascending id order.
    std::vector<IngestAnalysisProducerDescriptor> listDescriptors() const;

private:
    mutable std::mutex lock;
    std::map<juce::String, IngestAnalysisProducerDescriptor> descriptors;
    std::map<juce::String, std::shared_ptr<IngestAnalysisProducer>> producers;
};

} // namespace tarvelo
