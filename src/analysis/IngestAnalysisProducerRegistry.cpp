/*
 * Keeps descriptors and producers in two maps keyed by id, both guarded by one mutex. A descriptor
 * may be filed first and then constrains the producer that later claims its id. Lookups hand out
 * copies or shared pointers, so a caller can go on using an answer after the lock is released.
 */
#include "analysis/IngestAnalysisProducerRegistry.h"

namespace tarvelo
{

bool IngestAnalysisProducerRegistry::registerDescriptor (const IngestAnalysisProducerDescriptor& descriptor)
{
    const std::lock_guard<std::mutex> held (lock);
    if (! descriptor.isValid() || descriptors.count (descriptor.id) != 0)
        return false;
    descriptors.emplace (descriptor.id, descriptor);
    return true;
}

bool IngestAnalysisProducerRegistry::registerProducer (std::shared_ptr<IngestAnalysisProducer> producer)
{
    const std::lock_guard<std::mutex> held (lock);
    if (producer == nullptr)
        return false;
    // descriptor() runs with the lock held, so it must not call back into this registry: the mutex
    // is not recursive.
    const auto descriptor = producer->descriptor();
    if (! descriptor.isValid() || producers.count (descriptor.id) != 0)
        return false;
    // A reservation binds version and output class, not the display name. With version 2 reserved,
    // a producer of version 3 is refused, while one of version 2 with another name is accepted and
    // its descriptor replaces the reserved one.
    if (const auto reserved = descriptors.find (descriptor.id); reserved != descriptors.end())
        if (reserved->second.version != descriptor.version || reserved->second.outputClass != descriptor.outputClass)
            return false;
    producers[descriptor.id] = std::move (producer);
    descriptors[descriptor.id] = descriptor;
    return true;
}

std::optional<IngestAnalysisProducerDescriptor>
    IngestAnalysisProducerRegistry::findDescriptor (const juce::String& id) const
{
    const std::lock_guard<std::mutex> held (lock);
    if (const auto it = descriptors.find (id); it != descriptors.end())
        return it->second;
    return std::nullopt;
}

std::shared_ptr<IngestAnalysisProducer> IngestAnalysisProducerRegistry::findProducer (const juce::String& id) const
{
    const std::lock_guard<std::mutex> held (lock);
    if (const auto it = producers.find (id); it != producers.end())
        return it->second;
    return {};
}

std::vector<IngestAnalysisProducerDescriptor> IngestAnalysisProducerRegistry::listDescriptors() const
{
    const std::lock_guard<std::mutex> held (lock);
    std::vector<IngestAnalysisProducerDescriptor> out;
    out.reserve (descriptors.size());
    for (const auto& [id, descriptor] : descriptors)
        out.push_back (descriptor);
    return out;
}

} // namespace tarvelo
