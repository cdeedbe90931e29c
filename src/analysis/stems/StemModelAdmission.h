#pragma once

#include "analysis/stems/OnnxStemSeparatorSettings.h"

#include <functional>
#include <vector>

namespace tarvelo
{

// Limits and options of one manifest parse.
struct StemModelResourceBudget
{
    std::int64_t maxManifestBytes = 1048576;
    std::int64_t maxModelBytes = 1073741824;
    std::int64_t maxExternalBlobBytes = 1073741824;
    std::int64_t maxExternalBlobsTotalBytes = 4294967296LL;
    bool verifySha256 = true;
    std::function<bool()> cancel;
};

// One external data file of a model, as the manifest declares it.
struct StemExternalDataBlob
{
    juce::String path;
    juce::File file;
    juce::String fullPath;
    std::int64_t bytes = 0;
    juce::String sha256;
    bool verified = false;
};

// The tensor contract a manifest declares; shared by the parsed manifest
// and the admitted identity.
struct StemModelTensorContract
{
    std::int32_t expectedSampleRate = 0;
    std::int32_t expectedChannels = 0;
    juce::String runtimeContract = "tarvelo.onnx.stem.waveform-stems.v1";
    juce::String inputTensorName;
    std::int32_t inputTensorRank = 0;
    bool inputTensorDynamicBatch = false;
    bool inputTensorDynamicChannels = false;
    bool inputTensorDynamicFrames = false;
    std::int32_t outputTensorRank = 0;
    juce::StringArray expectedOutputTensorNames;
    juce::StringArray expectedOutputStems;
    std::int32_t spectrogramChannels = 0;
    std::int32_t spectrogramFrequencyBins = 0;
    std::int32_t spectrogramTimeBins = 0;
};

// Provenance and licence evidence a manifest declares.
struct StemModelProvenance
{
    juce::String provenancePackId;
    juce::String modelId, modelName, modelVersion;
    juce::String sourceUrl;
    juce::String localProvenance;
    juce::String evaluationStatus, evaluationRationale;
    juce::String sourceEvidence, licenseEvidence, hashEvidence;
    bool localOperatorApproved = false;
    juce::String licenseId, licenseName;
    bool redistributionAllowed = false, commercialUseAllowed = false;
    bool researchOnly = true, noncommercialOnly = true, gplFamily = true;
};

// A stem model manifest as parsed.
struct StemModelManifest : StemModelProvenance, StemModelTensorContract
{
    juce::File modelFile;
    std::int64_t modelBytes = 0;
    juce::String modelSha256;
    std::vector<StemExternalDataBlob> externalDataBlobs;
};

// An admitted model: what the load checks re-check and every inference
// request carries.
struct ValidatedStemModelIdentity : StemModelProvenance, StemModelTensorContract
{
    juce::File manifestFile;
    bool evaluationOnly = false;
    juce::File modelFile;
    juce::String modelFullPath;
    std::int64_t modelBytes = 0;
    juce::String modelSha256;
    bool sha256Verified = false;
    bool locallyAdmitted = false;
    std::vector<StemExternalDataBlob> externalDataBlobs;
};

struct StemModelAdmissionResult
{
    bool ok = false;
    juce::String error;
    StemModelManifest manifest;
    ValidatedStemModelIdentity identity;
};

// One exact known model that admission may require.
struct StemModelCandidateIdentity
{
    juce::String packId, modelId, modelName, modelVersion, modelFileName, sourceReference;
    juce::String evaluationStatus, evaluationRationale;
    std::int32_t sampleRate = 0, channels = 0;
    juce::String runtimeContract, inputTensorName;
    std::int32_t inputTensorRank = 0;
    bool dynamicBatch = false, dynamicChannels = false, dynamicFrames = false;
    std::int32_t outputTensorRank = 0;
    juce::StringArray outputTensorNames, stems;
    std::int32_t spectrogramChannels = 0, spectrogramFrequencyBins = 0, spectrogramTimeBins = 0;
    bool namesMustEqualStems = false;
    bool requireLocalAdmissionEvidence = false;
    bool requireModelByteCount = false;
    bool externalDataAllowed = false;
};

// The four packs of the UVR MDX-Net 9482 model, built once.
const StemModelCandidateIdentity& uvrMdxNetEvalCandidate();
const StemModelCandidateIdentity& uvrMdxNetLocalAdmissionCandidate();
const StemModelCandidateIdentity& uvrMdxNetAdapterEvalCandidate();
const StemModelCandidateIdentity& uvrMdxNetAdapterLocalAdmissionCandidate();

inline constexpr const char* uvrMdxAdapterLocalAdmissionPackId = "tarvelo.uvr-mdxnet-9482.mdx-adapter-local-admission.v1";
inline constexpr const char* uvrMdxSpectrogramContract = "tarvelo.onnx.stem.uvr-mdx-spectrogram.v1";

StemModelResourceBudget makeStemModelResourceBudget (const OnnxStemSeparatorSettings& settings, bool verifySha256,
                                                     std::function<bool()> cancel);

// The generic manifest rules, first failure wins; nothing is written.
StemModelAdmissionResult parseStemModelManifest (const juce::File& manifestFile, const StemModelResourceBudget& budget,
                                                 bool allowTwoStemList);
// The generic rules, then the manifest must match the candidate exactly.
StemModelAdmissionResult admitStemModelCandidate (const juce::File& manifestFile,
                                                  const StemModelCandidateIdentity& candidate,
                                                  const StemModelResourceBudget& budget);
// Admission as the separator settings ask for it.
StemModelAdmissionResult admitStemModel (const OnnxStemSeparatorSettings& settings, bool verifySha256,
                                         std::function<bool()> cancel);

bool isSafeRelativeModelPath (const juce::String& text);
// True when a link lies between `file` (itself included) and `root` (not
// tested), or the walk upwards from the file never meets the root.
bool pathTraversesReparsePoint (const juce::File& root, const juce::File& file);
bool isSha256Hex (const juce::String& text);
bool isGplFamilyLicense (const juce::String& licenseId);
bool isPermittedStemLicense (const juce::String& licenseId);

} // namespace tarvelo
