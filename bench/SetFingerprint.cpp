// Cost of the Set fingerprint on the message thread for a full Set (40 Banks
// of 48 pads), beside the plain SHA-256 of the same canonical text: the
// difference is what building the lines costs.
#include "model/SetFingerprint.h"
#include "model/SetModel.h"

#include <benchmark/benchmark.h>
#include <juce_cryptography/juce_cryptography.h>

namespace
{
void fillFullSet (tarvelo::SetModel& model)
{
    while (model.addBank() >= 0) {}
    for (auto& bank : model.banks)
    {
        bank.audioDefaults.gainDb = -3.0f;
        for (int slot = 0; slot < 48; ++slot)
        {
            auto& cart = model.getOrCreateCart (bank.index, slot);
            cart.name = "Cue " + juce::String (slot);
            cart.filePath = "/Shows/Main/Audio/Bank " + juce::String (bank.index) + "/cue-" + juce::String (slot) + ".wav";
            cart.mediaAssetId = "media_" + juce::String (cart.id);
            cart.notes = "Operator notes for this cue";
        }
    }
}

void BM_ContentFingerprint (benchmark::State& state)
{
    tarvelo::SetModel model;
    fillFullSet (model);
    for (auto _ : state)
        benchmark::DoNotOptimize (model.computeContentFingerprint());
    state.counters["pads"] = (double) model.carts.size();
}

void BM_BankFingerprints (benchmark::State& state)
{
    tarvelo::SetModel model;
    fillFullSet (model);
    for (auto _ : state)
        for (auto& bank : model.banks)
            benchmark::DoNotOptimize (model.computeBankFingerprint (bank));
}

// Baseline: hashing the same text, already built.
void BM_Sha256OfSameText (benchmark::State& state)
{
    tarvelo::SetModel model;
    fillFullSet (model);
    const auto text = tarvelo::contentFingerprintLines (model).joinIntoString ("\n");
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString());
    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
}
} // namespace

BENCHMARK (BM_ContentFingerprint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BankFingerprints)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Sha256OfSameText)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
