#pragma once

#include "audio/cache/CueDurationProbe.h"
#include "audio/cache/SampleCache.h"
#include "model/SetModel.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tarvelo
{

// Where the preload flows ask for cue durations: the duration probe, or a fake.
class ICueDurationProbes
{
public:
    virtual ~ICueDurationProbes() = default;
    virtual void enqueue (std::int32_t cartId, const juce::File& file, std::int64_t token) = 0;
};

// The running program's side: forwards to the duration probe.
class CueDurationProbeJobs final : public ICueDurationProbes
{
public:
    explicit CueDurationProbeJobs (CueDurationProbe& p) : probe (p) {}
    void enqueue (std::int32_t cartId, const juce::File& file, std::int64_t token) override
    {
        probe.enqueue (cartId, file, token);
    }

private:
    CueDurationProbe& probe;
};

// The lengths of the open Set's plain files (pads with no media library
// asset, whose length nothing else knows before a sample is resident): the
// requests on their way to the duration probe and the lengths it answered,
// each for the file the cart had when it was asked. Owned by PreloadFlows,
// which drops them when a cart takes a new file or another Set opens.
// Message thread only.
class PreloadDurationProbes final
{
public:
    PreloadDurationProbes (const SetModel& model, const SampleCache& cache, ICueDurationProbes& probes)
        : model (model), cache (cache), probes (probes)
    {
    }

    // Asks once for each cart with a plain file, no resident sample and no
    // length yet: the carts of the Banks on screen first. `token` goes with
    // the request and comes back with its answer.
    void probe (const std::unordered_set<int>& visibleBankIds, std::int64_t token);
    // An answer of the probe; true when it gave a cart its length (an answer
    // of another token, or for a file the cart no longer has, gives none).
    bool takeResult (const CueDurationProbe::Result& result, std::int64_t currentToken);
    // The probed length of the cart's current file, else -1.
    double probedSeconds (const Cart& cart) const;

    void forgetCart (int cartId);
    // Lengths and requests go (another Set).
    void clear();
    // Only the requests go (their answers will be of an older token).
    void clearRequests() { requested.clear(); }

private:
    const SetModel& model;
    const SampleCache& cache;
    ICueDurationProbes& probes;
    std::unordered_map<int, std::pair<juce::String, double>> lengths; // file path and seconds, by cart
    std::unordered_map<int, juce::String> requested;                  // file path asked for, by cart
};

} // namespace tarvelo
