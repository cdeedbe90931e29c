/*
 * Decides whether an ONNX stem separation model may be used, from a JSON manifest and the files it
 * names, and turns an accepted manifest into an identity record. admitStemModel builds a budget
 * from the settings and picks a route by admission mode: the generic rules alone, or those rules
 * followed by a comparison with one of four fixed candidates. Each broken rule throws a Failure
 * with its message, and the parse and candidate entry points turn it into a result with ok false,
 * so the first broken rule decides the error. Provenance and licence fields are judged before the
 * model file is touched, and the tensor contract is read last.
 */
#include "analysis/stems/StemModelAdmission.h"

#include "analysis/stems/StemCheckFailure.h"
#include "analysis/stems/StemFileDigest.h"
#include "platform/PathText.h"

#include <sys/stat.h>

#include <limits>

namespace tarvelo
{

namespace
{

// Counted in characters, after trimming. Single fields over the limit read as absent, while tensor
// name and stem entries over it make the manifest fail.
constexpr int maxManifestStringLength = 4096;
// Order and case matter: StringArray equality compares element by element, so a manifest listing
// "drums" before "vocals" does not match.
const juce::StringArray fullStemList { "vocals", "drums", "bass", "other" };
const juce::StringArray twoStemList { "vocals", "instrumental" };

using Failure = stems::StemCheckFailure;
using stems::cancelRequested;
using platform::withForwardSlashes;

// JSON numbers with a decimal point parse as doubles, so 44100.0 is refused here, as is the string
// "44100".
bool isManifestInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

// Trimmed; a non-string or one longer than 4096 characters counts as absent.
juce::String readManifestString (const juce::var& object, const char* key)
{
    // A missing key gives a void value, which is not a string. Callers therefore see one empty
    // string for every kind of unusable value and decide themselves whether empty is an error.
    const auto& value = object[key];
    if (! value.isString())
        return {};
    // Trimming comes first so that surrounding blanks do not count towards the limit.
    const auto text = value.toString().trim();
    return text.length() > maxManifestStringLength ? juce::String() : text;
}

// Tells an absent key from one present with a null or wrongly typed value. Optional fields rely on
// it: absent keeps the default, present but wrong is an error.
bool manifestHasKey (const juce::var& object, const char* key)
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key);
}

// An integer from 1 to 2^31 - 1 when present; `valid` false when present and
// anything else.
std::int32_t readPositiveInt32 (const juce::var& object, const char* key, bool& valid)
{
    // Zero can stand for absent because accepted values start at 1. `valid` is never set back to
    // true, so one flag can collect the outcome of many reads.
    if (! manifestHasKey (object, key))
        return 0;
    const auto& value = object[key];
    // The range is tested in 64 bits before narrowing: 2147483648 is one above the limit and is
    // refused here, whereas a cast made first would change its value.
    if (! isManifestInteger (value) || (juce::int64) value < 1 || (juce::int64) value > std::numeric_limits<std::int32_t>::max())
    {
        valid = false;
        return 0;
    }
    return (std::int32_t) (juce::int64) value;
}

// Works on path text alone, so the file need not exist. getChildFile returns an absolute argument
// as it stands and resolves "..", which is why callers test the text with isSafeRelativeModelPath
// first.
juce::File resolveModelPath (const juce::File& folder, const juce::String& relative)
{
    return folder.getChildFile (withForwardSlashes (relative.trim()));
}

// Compares paths at any depth without resolving links; pathTraversesReparsePoint covers those. The
// folder does not count as its own child.
bool liesInsideFolder (const juce::File& folder, const juce::File& file)
{
    return file.isAChildOf (folder);
}

// Takes two messages so that the error tells whether cancellation came before hashing began or
// while it ran. An empty digest is passed on, and callers treat it as a mismatch.
juce::String digestOrCancel (const juce::File& file, const std::function<bool()>& cancel, const char* beforeText,
                             const char* duringText)
{
    if (cancelRequested (cancel))
        throw Failure { beforeText };
    bool canceled = false;
    // Calling an empty std::function throws, so a missing cancel callback is replaced by one that
    // never cancels.
    auto digest = computeFileSha256 (file, cancel ? cancel : [] { return false; }, canceled);
    // Tested before the digest is handed back, so that a cancelled run is not reported as a hash
    // mismatch.
    if (canceled)
        throw Failure { duringText };
    return digest;
}

// Checks one external data entry and returns it filled in. seenPaths and runningTotal live in the
// caller and span all entries of one manifest, so both must be passed on unchanged from entry to
// entry. The caller has already made sure that the total budget is above zero.
StemExternalDataBlob readBlob (const juce::var& entry, const juce::File& modelFolder, const StemModelResourceBudget& budget,
                               juce::StringArray& seenPaths, std::int64_t& runningTotal)
{
    if (! entry.isObject())
        throw Failure { "ONNX stem model manifest external data blob entries must be objects" };
    StemExternalDataBlob blob;
    blob.path = readManifestString (entry, "path");
    // An absent path arrives as an empty string and fails the text test, so it gets the same
    // message as a path that leaves the folder.
    if (! isSafeRelativeModelPath (blob.path) || ! liesInsideFolder (modelFolder, resolveModelPath (modelFolder, blob.path)))
        throw Failure { "ONNX stem model external data blob path must be relative to its model directory" };
    blob.file = resolveModelPath (modelFolder, blob.path);
    const auto normalised = withForwardSlashes (blob.path);
    // The comparison ignores case, so weights/A.bin and weights/a.bin count as the same file even
    // where the file system would keep them apart.
    if (seenPaths.contains (normalised, true))
        throw Failure { "ONNX stem model external data blob path is duplicated" };
    seenPaths.add (normalised);
    const auto& bytes = entry["bytes"];
    if (! isManifestInteger (bytes) || (juce::int64) bytes <= 0)
        throw Failure { "ONNX stem model external data blob byte count is missing or invalid" };
    blob.bytes = (juce::int64) bytes;
    if (budget.maxExternalBlobBytes <= 0 || blob.bytes > budget.maxExternalBlobBytes)
        throw Failure { "ONNX stem model external data blob exceeds the configured resource budget" };
    // Written as a subtraction so that the sum cannot overflow. runningTotal never passes the
    // limit, so the remainder is not negative. With a limit of 4294967296 and 3221225472 used, a
    // blob of 1073741824 bytes still fits, and one more byte after it is refused.
    if (blob.bytes > budget.maxExternalBlobsTotalBytes - runningTotal)
        throw Failure { "ONNX stem model external data blobs exceed the configured resource budget" };
    runningTotal += blob.bytes;
    // Lower-cased because the comparison with the computed digest below is case-sensitive.
    blob.sha256 = readManifestString (entry, "sha256").toLowerCase();
    if (! isSha256Hex (blob.sha256))
        throw Failure { "ONNX stem model external data blob SHA-256 is missing or invalid" };
    // A path can be a child of the folder by its text and still lead elsewhere through a link. The
    // existence and size tests below follow links, so they cannot notice this.
    if (pathTraversesReparsePoint (modelFolder, blob.file))
        throw Failure { "ONNX stem model external data blob path must not traverse symlinks or junctions" };
    if (! blob.file.existsAsFile())
        throw Failure { "ONNX stem model external data blob is missing" };
    // The size is compared before hashing, so a file of the wrong length is refused without
    // reading its contents.
    if (blob.file.getSize() != blob.bytes)
        throw Failure { "ONNX stem model external data blob byte count mismatch" };
    blob.fullPath = blob.file.getFullPathName();
    // Without verification the declared hash has only had its format checked, and `verified` stays
    // false.
    if (budget.verifySha256)
    {
        const auto digest = digestOrCancel (blob.file, budget.cancel,
                                            "canceled before ONNX stem external data SHA-256 validation",
                                            "canceled during ONNX stem external data SHA-256 validation");
        if (digest.isEmpty() || digest != blob.sha256)
            throw Failure { "ONNX stem model external data blob SHA-256 mismatch" };
        blob.verified = true;
    }
    return blob;
}

// Fills the contract in place and may leave it half filled when it throws; the caller then drops
// the whole result. Sample rate, channels and output stems are required, the other fields
// optional.
void readTensorContract (const juce::var& root, StemModelTensorContract& contract)
{
    bool valid = true;
    contract.expectedSampleRate = readPositiveInt32 (root, "expected_sample_rate", valid);
    contract.expectedChannels = readPositiveInt32 (root, "expected_channels", valid);
    // The zero tests catch absent keys, which leave `valid` true. Past this point the flag is
    // known to be true and is reused for the optional fields.
    if (! valid || contract.expectedSampleRate == 0 || contract.expectedChannels == 0)
        throw Failure { "ONNX stem model manifest has invalid input shape" };

    contract.inputTensorRank = readPositiveInt32 (root, "input_tensor_rank", valid);
    contract.outputTensorRank = readPositiveInt32 (root, "output_tensor_rank", valid);
    contract.spectrogramChannels = readPositiveInt32 (root, "spectrogram_channels", valid);
    contract.spectrogramFrequencyBins = readPositiveInt32 (root, "spectrogram_frequency_bins", valid);
    contract.spectrogramTimeBins = readPositiveInt32 (root, "spectrogram_time_bins", valid);
    // Absent reads as false. A value of another type is still converted and returned, but clears
    // `valid`, so the throw below discards it.
    const auto readFlag = [&] (const char* key) {
        if (! manifestHasKey (root, key))
            return false;
        if (! root[key].isBool())
            valid = false;
        return (bool) root[key];
    };
    contract.inputTensorDynamicBatch = readFlag ("input_tensor_dynamic_batch");
    contract.inputTensorDynamicChannels = readFlag ("input_tensor_dynamic_channels");
    contract.inputTensorDynamicFrames = readFlag ("input_tensor_dynamic_frames");
    if (manifestHasKey (root, "expected_output_tensor_names"))
    {
        const auto* names = root["expected_output_tensor_names"].getArray();
        if (names == nullptr)
            valid = false;
        else
            for (const auto& name : *names)
            {
                const auto text = name.toString().trim();
                if (! name.isString() || text.isEmpty() || text.length() > maxManifestStringLength)
                    valid = false;
                // Unusable names are added too, which does no harm because `valid` is already
                // false and the contract is dropped. An absent key or an empty array both leave
                // the list empty.
                contract.expectedOutputTensorNames.add (text);
            }
    }
    if (! valid)
        throw Failure { "ONNX stem model manifest has invalid tensor contract metadata" };

    const auto runtimeContract = readManifestString (root, "runtime_contract");
    // An absent or blank value keeps the default contract name set in the struct.
    if (runtimeContract.isNotEmpty())
        contract.runtimeContract = runtimeContract;
    contract.inputTensorName = readManifestString (root, "input_tensor_name");

    const auto* stems = root["expected_output_stems"].getArray();
    if (stems == nullptr)
        throw Failure { "ONNX stem model manifest expected_output_stems must be an array" };
    // Types are checked over the whole array before any text is: in ["vocals", "", 5] the number
    // is reported, not the empty entry. An empty array passes both loops and is refused later by
    // the stem list comparison.
    for (const auto& stem : *stems)
        if (! stem.isString())
            throw Failure { "ONNX stem model manifest expected_output_stems entries must be strings" };
    for (const auto& stem : *stems)
    {
        const auto text = stem.toString().trim();
        if (text.isEmpty() || text.length() > maxManifestStringLength)
            throw Failure { "ONNX stem model manifest expected_output_stems entries are invalid" };
        contract.expectedOutputStems.add (text);
    }
}

// Applies the generic rules in a fixed order and throws at the first one broken. Moving a check
// changes which error a manifest with several problems reports.
StemModelAdmissionResult parseOrThrow (const juce::File& manifestFile, const StemModelResourceBudget& budget,
                                       bool allowTwoStemList)
{
    if (! manifestFile.existsAsFile())
        throw Failure { "missing ONNX stem model manifest" };
    const auto manifestBytes = manifestFile.getSize();
    // Tested before the file is loaded into memory. An empty manifest shares this message, and a
    // limit of zero or less refuses every manifest.
    if (manifestBytes < 1 || budget.maxManifestBytes <= 0 || manifestBytes > budget.maxManifestBytes)
        throw Failure { "ONNX stem model manifest exceeds the configured resource budget" };
    if (cancelRequested (budget.cancel))
        throw Failure { "canceled before ONNX stem model manifest parse" };
    juce::var root;
    if (juce::JSON::parse (manifestFile.loadFileAsString(), root).failed())
        throw Failure { "malformed ONNX stem model manifest JSON" };
    if (! root.isObject())
        throw Failure { "ONNX stem model manifest must be a JSON object" };
    // Compared exactly and without trimming, unlike the fields read through readManifestString, so
    // a schema with a trailing blank is unsupported.
    if (! root["schema"].isString() || root["schema"].toString() != "tarvelo.onnx.stem-model.v1")
        throw Failure { "unsupported ONNX stem model manifest schema" };

    StemModelAdmissionResult result;
    auto& m = result.manifest;
    m.provenancePackId = readManifestString (root, "provenance_pack_id");
    m.modelId = readManifestString (root, "model_id");
    m.modelName = readManifestString (root, "model_name");
    m.modelVersion = readManifestString (root, "model_version");
    m.sourceUrl = readManifestString (root, "source_url");
    m.localProvenance = readManifestString (root, "local_provenance");
    m.evaluationStatus = readManifestString (root, "evaluation_status");
    m.evaluationRationale = readManifestString (root, "evaluation_rationale");
    m.sourceEvidence = readManifestString (root, "source_evidence");
    m.licenseEvidence = readManifestString (root, "license_evidence");
    m.hashEvidence = readManifestString (root, "hash_evidence");
    m.licenseId = readManifestString (root, "license_id");
    m.licenseName = readManifestString (root, "license_name");
    // Pack id, evaluation and evidence fields are left out on purpose of this loop: they may be
    // empty here, and checkCandidate demands them where a candidate needs them.
    for (const auto* required : { &m.modelId, &m.modelName, &m.modelVersion, &m.sourceUrl, &m.localProvenance,
                                  &m.licenseId, &m.licenseName })
        if (required->isEmpty())
            throw Failure { "ONNX stem model manifest is missing required provenance fields" };

    // All five must be present as real booleans. A missing flag, 0 or "false" is an error, so a
    // licence restriction cannot go unstated.
    for (const char* flag : { "redistribution_allowed", "commercial_use_allowed", "research_only",
                              "noncommercial_only", "gpl_family" })
        if (! root[flag].isBool())
            throw Failure { "ONNX stem model manifest license flags are missing or invalid" };
    m.redistributionAllowed = (bool) root["redistribution_allowed"];
    m.commercialUseAllowed = (bool) root["commercial_use_allowed"];
    m.researchOnly = (bool) root["research_only"];
    m.noncommercialOnly = (bool) root["noncommercial_only"];
    m.gplFamily = (bool) root["gpl_family"];
    // Optional, and false when absent. It has no effect on the generic rules; checkCandidate reads
    // it for local admission.
    if (manifestHasKey (root, "local_operator_approved"))
    {
        if (! root["local_operator_approved"].isBool())
            throw Failure { "ONNX stem model manifest local admission approval is invalid" };
        m.localOperatorApproved = (bool) root["local_operator_approved"];
    }
    if (! m.redistributionAllowed)
        throw Failure { "ONNX stem model license does not allow redistribution" };
    if (! m.commercialUseAllowed)
        throw Failure { "ONNX stem model license does not allow commercial use" };
    if (m.researchOnly)
        throw Failure { "ONNX stem model is research-only" };
    if (m.noncommercialOnly)
        throw Failure { "ONNX stem model is noncommercial-only" };
    // The flag and the licence id are judged separately: gpl_family set to false does not help an
    // id such as "GPL-3.0". Testing this before the permitted list gives such licences their own
    // message.
    if (m.gplFamily || isGplFamilyLicense (m.licenseId))
        throw Failure { "ONNX stem model uses a GPL-family license" };
    if (! isPermittedStemLicense (m.licenseId))
        throw Failure { "ONNX stem model license is not in the permitted list" };

    m.modelSha256 = readManifestString (root, "model_sha256").toLowerCase();
    if (! isSha256Hex (m.modelSha256))
        throw Failure { "ONNX stem model SHA-256 is missing or invalid" };
    // Left at 0 when not declared. That is why a declared 0 must be refused: it could not be told
    // from an absent key.
    if (manifestHasKey (root, "model_bytes"))
    {
        if (! isManifestInteger (root["model_bytes"]) || (juce::int64) root["model_bytes"] <= 0)
            throw Failure { "ONNX stem model manifest byte count is missing or invalid" };
        m.modelBytes = (juce::int64) root["model_bytes"];
    }

    const auto manifestFolder = manifestFile.getParentDirectory();
    const auto modelPath = readManifestString (root, "model_file");
    if (! isSafeRelativeModelPath (modelPath) || ! liesInsideFolder (manifestFolder, resolveModelPath (manifestFolder, modelPath)))
        throw Failure { "ONNX stem model file must be relative to its manifest directory" };
    m.modelFile = resolveModelPath (manifestFolder, modelPath);
    // The walk from the model file stops at the manifest folder and does not visit the manifest
    // itself, so the manifest needs its own link test.
    if (manifestFile.isSymbolicLink() || pathTraversesReparsePoint (manifestFolder, m.modelFile))
        throw Failure { "ONNX stem model file path must not traverse symlinks or junctions" };
    if (! m.modelFile.existsAsFile())
        throw Failure { "ONNX stem model file is missing" };
    if (! m.modelFile.getFileExtension().equalsIgnoreCase (".onnx"))
        throw Failure { "ONNX stem model file must use the .onnx extension" };
    // The measured size is kept, because it also goes into the identity at the end.
    const auto modelSize = m.modelFile.getSize();
    if (modelSize < 1 || modelSize > budget.maxModelBytes)
        throw Failure { "ONNX stem model file exceeds the configured resource budget" };
    if (m.modelBytes > 0 && m.modelBytes != modelSize)
        throw Failure { "ONNX stem model byte count mismatch" };
    // Hashing reads the whole file, so it waits until path, extension and size have passed.
    if (budget.verifySha256)
    {
        const auto digest = digestOrCancel (m.modelFile, budget.cancel, "canceled before ONNX stem model SHA-256 validation",
                                            "canceled during ONNX stem model SHA-256 validation");
        if (digest.isEmpty() || digest != m.modelSha256)
            throw Failure { "ONNX stem model SHA-256 mismatch" };
    }

    if (manifestHasKey (root, "external_data_blobs"))
    {
        const auto* blobs = root["external_data_blobs"].getArray();
        if (blobs == nullptr)
            throw Failure { "ONNX stem model manifest external data blobs must be an array" };
        // A total budget of zero or less refuses the key even when its array is empty.
        if (budget.maxExternalBlobsTotalBytes <= 0)
            throw Failure { "ONNX stem model external data blobs exceed the configured resource budget" };
        juce::StringArray seenPaths;
        std::int64_t runningTotal = 0;
        // Blob paths are relative to the model's folder, not the manifest's. With model_file
        // "net/m.onnx", a blob path "w.bin" means net/w.bin beside the model.
        const auto modelFolder = m.modelFile.getParentDirectory();
        for (const auto& entry : *blobs)
            m.externalDataBlobs.push_back (readBlob (entry, modelFolder, budget, seenPaths, runningTotal));
    }

    readTensorContract (root, m);
    // The two-stem list passes only when the caller allows it; the four-stem list passes either
    // way.
    if (m.expectedOutputStems != fullStemList && ! (allowTwoStemList && m.expectedOutputStems == twoStemList))
        throw Failure { "ONNX stem model manifest has unsupported output stem list" };

    auto& id = result.identity;
    // Manifest and identity share these two bases, so the casts copy every field in them at once.
    // A field added to a base is carried over by itself, while one added to the manifest directly
    // must be copied by hand below.
    static_cast<StemModelProvenance&> (id) = m;
    static_cast<StemModelTensorContract&> (id) = m;
    id.manifestFile = manifestFile;
    id.evaluationOnly = m.evaluationStatus == "evaluation-only";
    id.modelFile = m.modelFile;
    id.modelFullPath = m.modelFile.getFullPathName();
    // Holds the measured size, whereas the manifest's modelBytes is the declared one and may be 0.
    id.modelBytes = modelSize;
    id.modelSha256 = m.modelSha256;
    // Reaching this line with verification on means that the model and every blob matched their
    // hashes.
    id.sha256Verified = budget.verifySha256;
    id.externalDataBlobs = m.externalDataBlobs;
    result.ok = true;
    return result;
}

// Expects a result that parsed with ok true. Text fields mostly go through `differs`, where an
// empty expectation accepts anything, while numbers and flags are mostly compared exactly.
void checkCandidate (const StemModelAdmissionResult& parsed, const StemModelCandidateIdentity& c)
{
    const auto& m = parsed.manifest;
    const auto mismatch = [] (const char* reason) { return Failure { juce::String ("ONNX stem model provenance pack mismatch: ") + reason }; };
    const auto differs = [] (const juce::String& expected, const juce::String& actual) {
        return expected.isNotEmpty() && expected != actual;
    };
    // The pack id gets no such leeway: a candidate without one is refused rather than matching
    // every manifest.
    if (c.packId.isEmpty() || m.provenancePackId != c.packId)
        throw mismatch ("unexpected provenance pack id");
    if (differs (c.modelId, m.modelId) || differs (c.modelName, m.modelName) || differs (c.modelVersion, m.modelVersion))
        throw mismatch ("unexpected model identity");
    // Only the file name is compared, so the model may sit in a subfolder of the manifest's
    // folder.
    if (differs (c.modelFileName, m.modelFile.getFileName()))
        throw mismatch ("unexpected model file name");
    if (differs (c.sourceReference, m.sourceUrl))
        throw mismatch ("unexpected source reference");
    // The id may appear anywhere in the text and in any case, so "exported from uvr_mdxnet_9482"
    // would identify that model.
    if (m.localProvenance.isEmpty() || ! m.localProvenance.containsIgnoreCase (c.modelId))
        throw mismatch ("local provenance does not identify the candidate");
    if (differs (c.evaluationStatus, m.evaluationStatus))
        throw mismatch ("unexpected evaluation status");
    // The manifest's rationale may say more, as long as it contains the candidate's phrase.
    if (m.evaluationRationale.isEmpty() || ! m.evaluationRationale.containsIgnoreCase (c.evaluationRationale))
        throw mismatch ("missing evaluation rationale");
    if (c.requireLocalAdmissionEvidence
        && (m.sourceEvidence.isEmpty() || m.licenseEvidence.isEmpty() || m.hashEvidence.isEmpty() || ! m.localOperatorApproved))
        throw mismatch ("missing local admission evidence");
    // Makes the otherwise optional model_bytes mandatory, since 0 means it was not declared.
    if (c.requireModelByteCount && (m.modelBytes <= 0 || m.modelBytes != parsed.identity.modelBytes))
        throw mismatch ("unexpected model byte count");
    if (! c.externalDataAllowed && ! m.externalDataBlobs.empty())
        throw mismatch ("external data blobs are not allowed for this pack");
    if (m.expectedSampleRate != c.sampleRate || m.expectedChannels != c.channels)
        throw mismatch ("unexpected source tensor shape");
    if (differs (c.runtimeContract, m.runtimeContract))
        throw mismatch ("unexpected runtime contract");
    // Keys absent from the manifest read as rank 0 and false, so leaving out input_tensor_rank
    // fails against a candidate that expects 3 or 4.
    if (differs (c.inputTensorName, m.inputTensorName) || m.inputTensorRank != c.inputTensorRank
        || m.inputTensorDynamicBatch != c.dynamicBatch || m.inputTensorDynamicChannels != c.dynamicChannels
        || m.inputTensorDynamicFrames != c.dynamicFrames)
        throw mismatch ("unexpected input tensor contract");
    // Zero means no expectation. The waveform candidates leave these sizes at 0 and so accept
    // whatever the manifest declares for them.
    const auto spectrogramDiffers = [] (std::int32_t expected, std::int32_t actual) { return expected > 0 && expected != actual; };
    if (spectrogramDiffers (c.spectrogramChannels, m.spectrogramChannels)
        || spectrogramDiffers (c.spectrogramFrequencyBins, m.spectrogramFrequencyBins)
        || spectrogramDiffers (c.spectrogramTimeBins, m.spectrogramTimeBins))
        throw mismatch ("unexpected spectrogram tensor contract");
    if (m.outputTensorRank != c.outputTensorRank || m.expectedOutputTensorNames != c.outputTensorNames
        || m.expectedOutputStems != c.stems || (c.namesMustEqualStems && m.expectedOutputTensorNames != m.expectedOutputStems))
        throw mismatch ("unexpected output tensor contract");
}

// Builds either flavour of the same model: waveform tensors of rank 3, or with `adapter`
// spectrogram tensors of rank 4. Fields not set here keep their struct defaults, which for the
// checks means no expectation, zero or false.
StemModelCandidateIdentity makeEvalCandidate (bool adapter)
{
    StemModelCandidateIdentity c;
    c.modelId = c.modelVersion = "UVR_MDXNET_9482";
    c.modelName = "UVR MDX-Net 9482 evaluation candidate";
    c.modelFileName = "UVR_MDXNET_9482.onnx";
    c.sourceReference = "local-provenance:uvr-mdxnet-9482";
    c.evaluationStatus = "evaluation-only";
    c.sampleRate = 44100;
    c.channels = 2;
    c.dynamicBatch = true;
    c.stems = fullStemList;
    if (adapter)
    {
        c.packId = "tarvelo.uvr-mdxnet-9482.mdx-adapter-eval.v1";
        c.evaluationRationale = "inference not admitted";
        c.runtimeContract = uvrMdxSpectrogramContract;
        c.inputTensorName = "input";
        c.inputTensorRank = c.outputTensorRank = 4;
        // One output tensor against four stems, so the names cannot equal the stems and
        // namesMustEqualStems stays false in this branch.
        c.outputTensorNames = { "output" };
        c.spectrogramChannels = 4;
        c.spectrogramFrequencyBins = 2048;
        c.spectrogramTimeBins = 256;
    }
    else
    {
        c.packId = "tarvelo.uvr-mdxnet-9482.eval.v1";
        c.evaluationRationale = "not broadly blessed";
        c.runtimeContract = "tarvelo.onnx.stem.waveform-stems.v1";
        c.inputTensorName = "mix";
        c.inputTensorRank = c.outputTensorRank = 3;
        // The adapter branch leaves both false, so there only the batch dimension may be declared
        // dynamic.
        c.dynamicChannels = c.dynamicFrames = true;
        c.outputTensorNames = fullStemList;
        c.namesMustEqualStems = true;
    }
    return c;
}

// Starts from the evaluation candidate and tightens it. The evaluation status is inherited, so a
// locally admitted manifest must still declare "evaluation-only", and its identity has both
// evaluationOnly and locallyAdmitted set.
StemModelCandidateIdentity makeLocalAdmissionCandidate (bool adapter)
{
    auto c = makeEvalCandidate (adapter);
    c.requireLocalAdmissionEvidence = c.requireModelByteCount = true;
    if (adapter)
    {
        c.packId = uvrMdxAdapterLocalAdmissionPackId;
        c.evaluationRationale = "local operator admitted exact UVR MDX adapter candidate";
        c.stems = twoStemList;
    }
    else
    {
        c.packId = "tarvelo.uvr-mdxnet-9482.local-admission.v1";
        c.evaluationRationale = "local operator admitted exact candidate";
        c.externalDataAllowed = true;
    }
    return c;
}

// Starts from a fresh result, so no partly filled manifest or identity reaches the caller along
// with the error.
StemModelAdmissionResult admissionFailed (const juce::String& message)
{
    StemModelAdmissionResult result;
    result.error = message;
    return result;
}

} // namespace

// Like the three accessors after it, builds its candidate on the first call. The static keeps the
// returned reference valid and its initialisation is thread-safe.
const StemModelCandidateIdentity& uvrMdxNetEvalCandidate()
{
    static const auto candidate = makeEvalCandidate (false);
    return candidate;
}

const StemModelCandidateIdentity& uvrMdxNetLocalAdmissionCandidate()
{
    static const auto candidate = makeLocalAdmissionCandidate (false);
    return candidate;
}

const StemModelCandidateIdentity& uvrMdxNetAdapterEvalCandidate()
{
    static const auto candidate = makeEvalCandidate (true);
    return candidate;
}

const StemModelCandidateIdentity& uvrMdxNetAdapterLocalAdmissionCandidate()
{
    static const auto candidate = makeLocalAdmissionCandidate (true);
    return candidate;
}

// Only the manifest and model limits come from the settings. External data keeps the struct
// defaults of 1073741824 bytes per blob and 4294967296 in total, so four blobs of the largest size
// use up the total.
StemModelResourceBudget makeStemModelResourceBudget (const OnnxStemSeparatorSettings& settings, bool verifySha256,
                                                     std::function<bool()> cancel)
{
    StemModelResourceBudget budget;
    budget.maxManifestBytes = settings.maxManifestBytes;
    budget.maxModelBytes = settings.maxModelBytes;
    budget.verifySha256 = verifySha256;
    budget.cancel = std::move (cancel);
    return budget;
}

StemModelAdmissionResult parseStemModelManifest (const juce::File& manifestFile, const StemModelResourceBudget& budget,
                                                 bool allowTwoStemList)
{
    try
    {
        // Only Failure is turned into an error result; any other exception type passes through to
        // the caller.
        return parseOrThrow (manifestFile, budget, allowTwoStemList);
    }
    catch (const Failure& failure)
    {
        return admissionFailed (failure.message);
    }
}

StemModelAdmissionResult admitStemModelCandidate (const juce::File& manifestFile,
                                                  const StemModelCandidateIdentity& candidate,
                                                  const StemModelResourceBudget& budget)
{
    // The two-stem permission hangs on this one pack id, so a new candidate with two stems would
    // fail in the parse until it is allowed here as well.
    auto result = parseStemModelManifest (manifestFile, budget, candidate.packId == uvrMdxAdapterLocalAdmissionPackId);
    if (! result.ok)
        return result;
    try
    {
        checkCandidate (result, candidate);
    }
    catch (const Failure& failure)
    {
        return admissionFailed (failure.message);
    }
    // Set only after the candidate comparison has passed, so a result from the generic rules alone
    // keeps it false.
    result.identity.locallyAdmitted = candidate.requireLocalAdmissionEvidence;
    return result;
}

StemModelAdmissionResult admitStemModel (const OnnxStemSeparatorSettings& settings, bool verifySha256,
                                         std::function<bool()> cancel)
{
    const auto budget = makeStemModelResourceBudget (settings, verifySha256, std::move (cancel));
    // Modes 1 and 3 select the evaluation candidates, 2 and 4 the local admission ones. Any other
    // value, negative ones included, applies just the generic rules with the four-stem list and
    // ties the model to no candidate.
    switch (settings.admissionMode)
    {
        case 1: return admitStemModelCandidate (settings.manifestFile, uvrMdxNetEvalCandidate(), budget);
        case 2: return admitStemModelCandidate (settings.manifestFile, uvrMdxNetLocalAdmissionCandidate(), budget);
        case 3: return admitStemModelCandidate (settings.manifestFile, uvrMdxNetAdapterEvalCandidate(), budget);
        case 4: return admitStemModelCandidate (settings.manifestFile, uvrMdxNetAdapterLocalAdmissionCandidate(), budget);
        default: return parseStemModelManifest (settings.manifestFile, budget, false);
    }
}

// Judges the text alone and never looks at the disk, so links need pathTraversesReparsePoint as
// well.
bool isSafeRelativeModelPath (const juce::String& text)
{
    const auto trimmed = text.trim();
    // The colon test refuses drive forms such as "C:model.onnx" on platforms where isAbsolutePath
    // would not count them as absolute.
    if (trimmed.isEmpty() || trimmed.containsChar (':') || juce::File::isAbsolutePath (trimmed))
        return false;
    const auto path = withForwardSlashes (trimmed);
    if (path.startsWithChar ('/'))
        return false;
    juce::StringArray segments;
    segments.addTokens (path, "/", "");
    // Whole segments are compared: "net/../m.onnx" is refused while "net/a..b.onnx" passes. A
    // doubled or trailing slash leaves an empty segment and is refused too.
    for (const auto& segment : segments)
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;
    return ! segments.isEmpty();
}

bool pathTraversesReparsePoint (const juce::File& root, const juce::File& file)
{
    if (root == juce::File() || file == juce::File())
        return true;
    const auto rootPath = root.getFullPathName();
    // For root /m and file /m/a/b.onnx the walk tests b.onnx, then a, and stops with false on
    // reaching /m.
    for (auto element = file;; element = element.getParentDirectory())
    {
        if (element.getFullPathName() == rootPath)
            return false;
        struct stat info {};
        // lstat describes the link itself, where stat would follow it. An element that cannot be
        // examined, such as a missing file, does not count as a link, and the callers' existence
        // test reports it afterwards.
        if (lstat (element.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode))
            return true;
        // The top folder is its own parent, so without this exit the loop would never end for a
        // file outside the root.
        if (element.getParentDirectory() == element)
            return true; // reached the top without meeting the root
    }
}

// Accepts upper case and surrounding blanks without changing the text, so callers must trim and
// lower-case it themselves before comparing digests.
bool isSha256Hex (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.length() == 64 && trimmed.containsOnly ("0123456789abcdefABCDEF");
}

// Matches anywhere in the id, so "LGPL-2.1-only" and "MIT OR GPL-2.0" both count.
bool isGplFamilyLicense (const juce::String& licenseId)
{
    const auto id = licenseId.trim().toLowerCase();
    return id.contains ("gpl") || id.contains ("agpl") || id.contains ("lgpl");
}

bool isPermittedStemLicense (const juce::String& licenseId)
{
    // Entries must be lower case, because the id is lower-cased before a case-sensitive lookup.
    // The whole id must match: "MIT" is found as "mit", while an expression such as "MIT OR
    // Apache-2.0" is not.
    static const juce::StringArray permitted { "apache-2.0", "mit", "bsd-2-clause", "bsd-3-clause",
                                               "isc", "zlib", "cc0-1.0", "unlicense" };
    const auto id = licenseId.trim().toLowerCase();
    return id.isNotEmpty() && ! isGplFamilyLicense (id) && permitted.contains (id);
}

} // namespace tarvelo
