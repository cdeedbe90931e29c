#pragma once

#include "analysis/IngestAnalysisTypes.h"

namespace tarvelo
{

// One stored waveform resolution of an asset (a media_waveforms row).
struct WaveformRow
{
    juce::String assetId, fingerprint;
    std::int32_t formatVersion = 0, resolution = 0, binCount = 0, channels = 0, sampleRate = 0, durationMs = 0;
    juce::MemoryBlock payload;
};

// What analysis needs of the media library's database (media.db): filing
// producer rows, reading READY rows back, checking that a file is still one
// of an asset's stored files, and the stored waveform rows. The media library implements it; analysis
// code never sees the library itself. Called on the owner's (message) thread.
class IAnalysisMediaStore
{
public:
    virtual ~IAnalysisMediaStore() = default;

    // Each replaces every earlier row of that asset and producer.
    virtual bool publishAnalysisReady (const juce::String& assetId, const juce::String& producerId,
                                       int producerVersion, int outputClass, const juce::String& scalarJson,
                                       const juce::String& regionsJson, const juce::String& artifactPath) = 0;
    virtual bool publishAnalysisFailed (const juce::String& assetId, const juce::String& producerId,
                                        int producerVersion, int outputClass, const juce::String& error) = 0;
    virtual bool publishAnalysisCanceled (const juce::String& assetId, const juce::String& producerId,
                                          int producerVersion, int outputClass, const juce::String& error) = 0;
    // A READY scalar row of exactly this version with a non-empty payload.
    virtual bool readReadyScalarAnalysis (const juce::String& assetId, const juce::String& producerId,
                                          int producerVersion, AnalysisRowRead& out) = 0;
    // True when one of the asset's stored files has the same source-path key
    // as `path`.
    virtual bool assetHasVariantAtPath (const juce::String& assetId, const juce::String& path) = 0;

    // Waveform rows: one resolution read back (false when absent), all three
    // deleted, or all three written in one transaction.
    virtual bool readWaveform (const juce::String& assetId, int resolution, WaveformRow& out) = 0;
    // The same row without its payload (fingerprint, format, duration and
    // the other figures), enough to tell whether it is current. A store may
    // answer from memory, without waiting for its database; by default the
    // whole row is read.
    virtual bool readWaveformStamp (const juce::String& assetId, int resolution, WaveformRow& out)
    {
        if (! readWaveform (assetId, resolution, out))
            return false;
        out.payload.reset();
        return true;
    }
    virtual bool deleteWaveforms (const juce::String& assetId) = 0;
    virtual bool storeWaveformSet (const juce::String& assetId, const juce::String& fingerprint, int sampleRate,
                                   int durationMs, const juce::MemoryBlock& overview, const juce::MemoryBlock& seeker,
                                   const juce::MemoryBlock& detail) = 0;
};

} // namespace tarvelo
