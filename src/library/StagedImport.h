#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// One import of an audio file prepared off the committing thread but not
// yet in "media.db": where its copy lies, what it is and what the ingest
// gate measured. MediaLibrary::stageImport and stageImportForPackage make
// it on import workers; MediaLibrary::commitStagedImport writes it, or it is
// discarded, which deletes the copy and the asset folder it owns. A plain
// value, moved between the stage workers, the hand-over queue and the
// committing thread; whoever holds it owns its files.
struct StagedImport
{
    bool ok = false;        // staging ran to its end (says nothing about the analysis)
    bool ownsFiles = true;  // the copy and the asset folder belong to this record
    // Why the file cannot be used, for the user and the log: the folder,
    // copy or analysis step that failed and the system's reason ("could not
    // copy into /…/2026/12: No space left on device"). Empty when staging
    // went well or was canceled; kept by discard().
    juce::String error;
    juce::String assetId;
    juce::File assetDirectory; // empty for package staging
    juce::File stagedFile;     // the file the asset will play
    juce::String originalSourcePath;
    juce::String originalFilename;
    juce::String sourcePathKey;
    juce::String parentFolderPath;
    juce::String title;
    juce::String codec;
    std::int32_t durationMs = 0;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int64_t frames = 0;
    std::int64_t fileSizeBytes = 0;
    std::int64_t importedAtMs = 0;
    bool loudnessVerified = false;
    float lufs = -200.0f;
    float truePeakDb = 0.0f;
    bool truePeakImplausible = false; // stored as loudness_unverified_reason 1
    bool autoTrimMeasured = false;
    std::int32_t autoTrimStartMs = 0;
    std::int32_t autoTrimEndMs = -1;
    bool deferredAnalysis = false; // an MP3 too large for the frame walk at staging
    juce::MemoryBlock overviewPayload;
    juce::MemoryBlock seekerPayload;
    juce::MemoryBlock detailPayload;
    juce::String waveformFingerprint;

    static constexpr int rejected = 0;
    static constexpr int deferredAccepted = 1;
    static constexpr int ready = 2;

    // 2: every payload and fact present with a verified loudness (or a
    // true peak found implausible); 1: a deferred MP3 over 256 MiB that a
    // fresh frame walk confirms; 0: anything else.
    int commitReadiness() const;
    // Can go onto a cue pad at once: ok, not deferred, ready and at least a
    // quarter of a second long.
    bool isCueReady() const;
    // Deletes what the record owns (its asset folder, else its copy) and
    // clears ok; true when something was deleted. Harmless twice.
    bool discard();

    // The readiness facts without the frame walk of class 1.
    bool hasReadyFacts() const;
};

// Deletes the files an owning record holds, without touching the record;
// true when something was deleted.
bool removeStagedImportFiles (const StagedImport& staged);

// Discards the staged import `staged` points to, if any; never throws.
void discardStagedImportIfAny (StagedImport* staged) noexcept;

} // namespace tarvelo
