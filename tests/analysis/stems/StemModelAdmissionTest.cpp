/*
 * Runs admitStemModel on a manifest and model file in a fresh folder and compares the exact error
 * text. A table of small edits to the manifest or its files covers the refusals and the accepted
 * variants; each edit runs first, then the manifest is written, then admission reads both from
 * disk. The remaining tests look at the identity an admitted model carries, the points where a
 * cancel takes effect, external data blobs, and the path and licence helpers that can be called
 * alone.
 */
#include "StemModelFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarvelo::test
{
namespace
{

// Rows in modes 0 and 1 that expect admission set this list, as the manifest's default pair of
// stems is refused there.
const juce::Array<juce::var> fullStems { "vocals", "drums", "bass", "other" };
const juce::Array<juce::var> twoStems { "vocals", "instrumental" };

// Arguments go in the order of symlink(): what is pointed at, then where the link appears. A
// failed assertion returns from this helper only, and the calling test goes on.
void link (const juce::File& target, const juce::File& at)
{
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
}

// The folder on disk and the path in the manifest are separate arguments, so a row can spell the
// path differently or lead it through a link. Only the JSON object is changed; the manifest must
// still be written afterwards. m.model keeps the old path, since moving a file does not alter the
// File object.
void moveModelInto (StemModelFolder& m, const juce::String& subfolder, const juce::String& manifestPath)
{
    const auto sub = m.folder.getChildFile (subfolder);
    sub.createDirectory();
    m.model.moveFileTo (sub.getChildFile (m.model.getFileName()));
    m.json->setProperty ("model_file", manifestPath);
}

// The returned var takes shared ownership of the new object, so nothing has to delete it.
juce::var blob (const juce::String& path, juce::int64 bytes, const juce::String& sha)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("path", path);
    object->setProperty ("bytes", bytes);
    object->setProperty ("sha256", sha);
    return object;
}

struct AdmissionCase
{
    const char* name;
    // Handed to the fixture's settings() and decides which rules apply: the unedited two-stem
    // manifest is admitted in mode 4 and refused in modes 0 to 3.
    int mode;
    // May be empty, which leaves the default manifest and model untouched. It runs before the
    // manifest is written.
    std::function<void (StemModelFolder&)> edit;
    juce::String error; // empty: admitted
};

// These texts must stay above the table. It copies them during start-up, and objects in one source
// file are initialised in the order they are defined.
const juce::String kRelative = "ONNX stem model file must be relative to its manifest directory";
const juce::String kLinked = "ONNX stem model file path must not traverse symlinks or junctions";
const juce::String kStemList = "ONNX stem model manifest has unsupported output stem list";

// A row names its mode, its edit and the full error text. An edit can leave a second fault in
// place, and the expected text then also fixes which check answers first. Several rows sit on a
// limit or a type: 4097 characters for a name, 12.0 where a whole number is wanted, a flag given
// as a string.
const std::vector<AdmissionCase> admissionCases {
    { "adapter local admission", 4, {}, {} },
    { "zero-byte manifest", 4, [] (StemModelFolder& m) { m.json = new juce::DynamicObject(); }, "ONNX stem model manifest exceeds the configured resource budget" },
    { "MIT with blanks", 4, [] (StemModelFolder& m) { m.json->setProperty ("license_id", " MIT "); }, {} },
    { "Apache mixed case", 4, [] (StemModelFolder& m) { m.json->setProperty ("license_id", "Apache-2.0"); }, {} },
    { "lgpl id, flag false", 4, [] (StemModelFolder& m) { m.json->setProperty ("license_id", "LGPL-2.1"); }, "ONNX stem model uses a GPL-family license" },
    { "MPL id", 4, [] (StemModelFolder& m) { m.json->setProperty ("license_id", "MPL-2.0"); }, "ONNX stem model license is not in the permitted list" },
    { "flag as string", 4, [] (StemModelFolder& m) { m.json->setProperty ("research_only", "false"); }, "ONNX stem model manifest license flags are missing or invalid" },
    { "approval as string", 4, [] (StemModelFolder& m) { m.json->setProperty ("local_operator_approved", "yes"); }, "ONNX stem model manifest local admission approval is invalid" },
    { "research only", 4, [] (StemModelFolder& m) { m.json->setProperty ("research_only", true); }, "ONNX stem model is research-only" },
    { "name over 4096", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_name", juce::String::repeatedString ("x", 4097)); }, "ONNX stem model manifest is missing required provenance fields" },
    { "bytes as float", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_bytes", 12.0); }, "ONNX stem model manifest byte count is missing or invalid" },
    { "dot-dot", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_file", "../UVR_MDXNET_9482.onnx"); }, kRelative },
    { "drive colon", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_file", "C:x.onnx"); }, kRelative },
    { "empty segment", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_file", "a//b.onnx"); }, kRelative },
    { "leading slash", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_file", "/UVR_MDXNET_9482.onnx"); }, kRelative },
    { "backslash folder", 4, [] (StemModelFolder& m) { moveModelInto (m, "sub", "sub\\UVR_MDXNET_9482.onnx"); }, {} },
    { "linked model", 4, [] (StemModelFolder& m) {
          // The target holds the unchanged model, so its size and digest still match and the link
          // alone is the reason for the refusal.
          const auto real = m.dir.file ("elsewhere.onnx");
          m.model.moveFileTo (real);
          link (real, m.model);
      }, kLinked },
    { "linked folder between", 4, [] (StemModelFolder& m) {
          // The model itself is a plain file in "real", but the manifest reaches it through the
          // link "sub". Testing only the last part of the path would miss this.
          moveModelInto (m, "real", "sub/UVR_MDXNET_9482.onnx");
          link (m.folder.getChildFile ("real"), m.folder.getChildFile ("sub"));
      }, kLinked },
    { "linked manifest", 4, [] (StemModelFolder& m) {
          // The manifest has to be on disk before it can be moved away and replaced by a link to
          // it.
          m.write();
          const auto real = m.folder.getChildFile ("real.json");
          m.manifest.moveFileTo (real);
          link (real, m.manifest);
      }, kLinked },
    { "missing model", 4, [] (StemModelFolder& m) { m.model.deleteFile(); }, "ONNX stem model file is missing" },
    { "upper-case extension", 0, [] (StemModelFolder& m) {
          // The extension is compared without regard to case. The four stems are needed because
          // mode 0 would otherwise refuse the default pair.
          m.model.moveFileTo (m.folder.getChildFile ("model.ONNX"));
          m.json->setProperty ("model_file", "model.ONNX");
          m.json->setProperty ("expected_output_stems", fullStems);
      }, {} },
    { "other extension", 0, [] (StemModelFolder& m) {
          // The stem list is left at the default pair, which mode 0 refuses as well, so this text
          // shows that the extension is checked earlier.
          m.model.moveFileTo (m.folder.getChildFile ("model.bin"));
          m.json->setProperty ("model_file", "model.bin");
      }, "ONNX stem model file must use the .onnx extension" },
    { "byte count mismatch", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_bytes", 999); }, "ONNX stem model byte count mismatch" },
    { "digest mismatch", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_sha256", juce::String::repeatedString ("a", 64)); }, "ONNX stem model SHA-256 mismatch" },
    { "short digest", 4, [] (StemModelFolder& m) { m.json->setProperty ("model_sha256", "abc"); }, "ONNX stem model SHA-256 is missing or invalid" },
    { "blobs differing in case", 0, [] (StemModelFolder& m) {
          // The file is real, with a true size of 4 bytes and a true digest. The first entry is
          // therefore sound, and only the second path, equal to it apart from case, can cause the
          // refusal.
          const auto weights = m.folder.getChildFile ("w.bin");
          weights.replaceWithText ("1234");
          const auto sha = computeFileSha256 (weights);
          m.json->setProperty ("external_data_blobs", juce::Array<juce::var> { blob ("w.bin", 4, sha), blob ("W.BIN", 4, sha) });
      }, "ONNX stem model external data blob path is duplicated" },
    { "blob outside model folder", 0, [] (StemModelFolder& m) {
          // The digest "x" is invalid too, yet the answer is about the path: it is judged before
          // the digest.
          m.json->setProperty ("external_data_blobs", juce::Array<juce::var> { blob ("../w.bin", 4, "x") });
      }, "ONNX stem model external data blob path must be relative to its model directory" },
    { "blob not an object", 0, [] (StemModelFolder& m) { m.json->setProperty ("external_data_blobs", juce::Array<juce::var> { 3 }); },
      "ONNX stem model manifest external data blob entries must be objects" },
    { "blob over its budget", 0, [] (StemModelFolder& m) {
          // Declares 1,073,741,825 bytes, one more than 1 GiB. The row creates no such file, so
          // the declared count alone is enough to refuse.
          m.json->setProperty ("external_data_blobs", juce::Array<juce::var> { blob ("a.bin", (1LL << 30) + 1, juce::String::repeatedString ("b", 64)) });
      }, "ONNX stem model external data blob exceeds the configured resource budget" },
    { "rate as string", 4, [] (StemModelFolder& m) { m.json->setProperty ("expected_sample_rate", "44100"); }, "ONNX stem model manifest has invalid input shape" },
    { "rank zero", 4, [] (StemModelFolder& m) { m.json->setProperty ("input_tensor_rank", 0); }, "ONNX stem model manifest has invalid tensor contract metadata" },
    { "stems not an array", 4, [] (StemModelFolder& m) { m.json->removeProperty ("expected_output_stems"); }, "ONNX stem model manifest expected_output_stems must be an array" },
    { "stem not a string", 4, [] (StemModelFolder& m) { m.json->setProperty ("expected_output_stems", juce::Array<juce::var> { "vocals", 2 }); }, "ONNX stem model manifest expected_output_stems entries must be strings" },
    { "two stems, generic", 0, {}, kStemList },
    { "two stems, eval", 1, {}, kStemList },
    { "two stems, local admission", 2, {}, kStemList },
    { "two stems, adapter eval", 3, {}, kStemList },
    { "Vocals", 4, [] (StemModelFolder& m) { m.json->setProperty ("expected_output_stems", juce::Array<juce::var> { "Vocals", "instrumental" }); }, kStemList },
    { "Vocals in four", 0, [] (StemModelFolder& m) { m.json->setProperty ("expected_output_stems", juce::Array<juce::var> { "Vocals", "drums", "bass", "other" }); }, kStemList },
    { "eval pack, rationale in other case", 1, [] (StemModelFolder& m) {
          // The phrase in capitals is accepted, so the rationale is matched without regard to
          // case. The tensor names and the stems both get the four-entry list.
          m.json->setProperty ("provenance_pack_id", "tarvelo.uvr-mdxnet-9482.eval.v1");
          m.json->setProperty ("evaluation_rationale", "the model is NOT BROADLY BLESSED yet");
          m.json->setProperty ("runtime_contract", "");
          m.json->setProperty ("input_tensor_name", "mix");
          m.json->setProperty ("input_tensor_rank", 3);
          m.json->setProperty ("output_tensor_rank", 3);
          m.json->setProperty ("input_tensor_dynamic_channels", true);
          m.json->setProperty ("input_tensor_dynamic_frames", true);
          m.json->setProperty ("expected_output_tensor_names", fullStems);
          m.json->setProperty ("expected_output_stems", fullStems);
      }, {} },
    { "wrong pack", 4, [] (StemModelFolder& m) { m.json->setProperty ("provenance_pack_id", "other"); }, "ONNX stem model provenance pack mismatch: unexpected provenance pack id" },
    { "no local evidence", 4, [] (StemModelFolder& m) { m.json->setProperty ("hash_evidence", " "); }, "ONNX stem model provenance pack mismatch: missing local admission evidence" },
    { "no byte count", 4, [] (StemModelFolder& m) { m.json->removeProperty ("model_bytes"); }, "ONNX stem model provenance pack mismatch: unexpected model byte count" },
    { "other bins", 4, [] (StemModelFolder& m) { m.json->setProperty ("spectrogram_frequency_bins", 1024); }, "ONNX stem model provenance pack mismatch: unexpected spectrogram tensor contract" },
    { "provenance without id", 4, [] (StemModelFolder& m) { m.json->setProperty ("local_provenance", "copied"); }, "ONNX stem model provenance pack mismatch: local provenance does not identify the candidate" },
};

TEST (StemModelAdmissionTest, ManifestRulesAnswerTheirExactTexts)
{
    for (const auto& c : admissionCases)
    {
        SCOPED_TRACE (c.name);
        // Each row gets its own folder, because edits move, delete and link files.
        StemModelFolder m;
        if (c.edit)
            c.edit (m);
        // An object without properties stands for a manifest of zero bytes: the file is created
        // and nothing is written to it.
        if (m.json->getProperties().isEmpty())
            m.manifest.create();
        else if (! m.manifest.isSymbolicLink()) // a linked manifest was written by its case
            m.write();
        // The second argument asks for digests to be verified. The empty cancel callback is a
        // valid argument and means the run is not canceled.
        const auto result = admitStemModel (m.settings (c.mode), true, {});
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.ok, c.error.isEmpty());
        if (! result.ok)
        {
            // A refused model must not leave a half-filled identity for a caller to use.
            EXPECT_TRUE (result.identity.modelId.isEmpty());
        }
    }
}

TEST (StemModelAdmissionTest, AdmittedIdentityCarriesTheMeasuredModel)
{
    StemModelFolder m;
    moveModelInto (m, "sub", "sub\\UVR_MDXNET_9482.onnx");
    m.write();
    const auto result = admitStemModel (m.settings (4), true, {});
    ASSERT_TRUE (result.ok) << result.error;
    const auto& id = result.identity;
    // The manifest spells the path with a backslash, and the identity must name the same file with
    // the separator converted.
    EXPECT_EQ (id.modelFile, m.folder.getChildFile ("sub/UVR_MDXNET_9482.onnx"));
    EXPECT_EQ (id.modelFullPath, id.modelFile.getFullPathName());
    // Size and digest are compared with the file itself, not with what the manifest claims.
    EXPECT_EQ (id.modelBytes, id.modelFile.getSize());
    EXPECT_EQ (id.modelSha256, computeFileSha256 (id.modelFile));
    EXPECT_TRUE (id.sha256Verified);
    EXPECT_TRUE (id.locallyAdmitted);
    // Set together with locallyAdmitted: in mode 4 local admission does not lift the limit to
    // evaluation.
    EXPECT_TRUE (id.evaluationOnly);
    EXPECT_EQ (id.expectedOutputStems, (juce::StringArray { "vocals", "instrumental" }));

    // Without digests nothing is verified; the eval adapter pack does not
    // admit locally.
    const auto unverified = admitStemModel (m.settings (4), false, {});
    // Skipping the digests does not refuse the model; the identity just says that it was not
    // verified.
    ASSERT_TRUE (unverified.ok);
    EXPECT_FALSE (unverified.identity.sha256Verified);
}

TEST (StemModelAdmissionTest, CancelEndsTheParseAtEachStep)
{
    StemModelFolder m;
    m.write();
    int polls = 0;
    // Answers false for the first poll - 1 calls and true from then on. With 2, the first call
    // gives 1 >= 2, so the manifest is parsed, and the second gives 2 >= 2, so the run stops
    // before the digest. The counter restarts with each use.
    const auto cancelFrom = [&] (int poll) {
        polls = 0;
        return admitStemModel (m.settings (4), true, [&polls, poll] { return ++polls >= poll; }).error;
    };
    EXPECT_EQ (cancelFrom (1), "canceled before ONNX stem model manifest parse");
    EXPECT_EQ (cancelFrom (2), "canceled before ONNX stem model SHA-256 validation");
    EXPECT_EQ (cancelFrom (3), "canceled during ONNX stem model SHA-256 validation");
    // The third and fourth polls both fall within the digest, so reading the model asks more than
    // once.
    EXPECT_EQ (cancelFrom (4), "canceled during ONNX stem model SHA-256 validation");
}

TEST (StemModelAdmissionTest, ExternalDataBlobsAreMeasuredAndVerified)
{
    StemModelFolder m;
    const auto weights = m.folder.getChildFile ("w.bin");
    // Eight characters, to agree with the byte count declared in the blob below.
    weights.replaceWithText ("weights!");
    m.json->setProperty ("expected_output_stems", fullStems);
    // Blanks around the path and an upper-case digest are both accepted. The checks below expect
    // the trimmed path and the lower-case digest in the identity.
    m.json->setProperty ("external_data_blobs", juce::Array<juce::var> { blob (" w.bin ", 8, computeFileSha256 (weights).toUpperCase()) });
    m.write();
    const auto result = admitStemModel (m.settings (0), true, {});
    ASSERT_TRUE (result.ok) << result.error;
    // Fatal on failure, because front() on an empty vector is undefined.
    ASSERT_EQ (result.identity.externalDataBlobs.size(), 1u);
    const auto& b = result.identity.externalDataBlobs.front();
    EXPECT_EQ (b.path, "w.bin");
    EXPECT_EQ (b.file, weights);
    EXPECT_TRUE (b.verified);
    EXPECT_EQ (b.sha256, computeFileSha256 (weights));

    // Still 8 bytes, so the size check passes and only the digest can notice the change. The
    // manifest keeps the old digest.
    weights.replaceWithText ("weights?");
    EXPECT_EQ (admitStemModel (m.settings (0), true, {}).error, "ONNX stem model external data blob SHA-256 mismatch");
    // Now 7 bytes against the declared 8. The digest differs as well, but the cheaper size check
    // answers first.
    weights.replaceWithText ("weights");
    EXPECT_EQ (admitStemModel (m.settings (0), true, {}).error, "ONNX stem model external data blob byte count mismatch");
}

TEST (StemModelAdmissionTest, PathHelpers)
{
    for (const auto* safe : { "model.onnx", " sub/model.onnx ", "sub\\model.onnx", "a/b/c.onnx" })
        EXPECT_TRUE (isSafeRelativeModelPath (safe)) << safe;
    // Covers empty text, dot segments, absolute paths and a drive colon. The trailing slash in
    // "a/" is refused because it leaves an empty last segment.
    for (const auto* unsafe : { "", " ", "..", "./m.onnx", "a/../m.onnx", "a//m.onnx", "/m.onnx", "\\m.onnx", "C:m.onnx", "a/" })
        EXPECT_FALSE (isSafeRelativeModelPath (unsafe)) << unsafe;
    TempDir dir;
    const auto root = dir.file ("root");
    root.getChildFile ("a").createDirectory();
    // A last part that does not exist is not a link, so a missing file is left for a later check
    // to report.
    EXPECT_FALSE (pathTraversesReparsePoint (root, root.getChildFile ("a/missing.onnx")));
    // A path that does not lie under the root answers true without any link on it, and so does an
    // empty root on the next line. Callers can therefore treat true as a refusal.
    EXPECT_TRUE (pathTraversesReparsePoint (root, dir.file ("other/m.onnx")));
    EXPECT_TRUE (pathTraversesReparsePoint ({}, root.getChildFile ("a")));
    // A link at the root itself is not tested.
    link (root, dir.file ("rootlink"));
    EXPECT_FALSE (pathTraversesReparsePoint (dir.file ("rootlink"), dir.file ("rootlink/a/m.onnx")));
    // 32 times "aF" makes 64 hex digits; mixed case and outer blanks are allowed.
    EXPECT_TRUE (isSha256Hex (" " + juce::String::repeatedString ("aF", 32) + " "));
    // The length is right, so only the letter outside the hex range can fail it.
    EXPECT_FALSE (isSha256Hex (juce::String::repeatedString ("g", 64)));
    EXPECT_TRUE (isGplFamilyLicense ("AGPL-3.0"));
    EXPECT_FALSE (isPermittedStemLicense ("gpl"));
    EXPECT_TRUE (isPermittedStemLicense (" Unlicense "));
}

} // namespace
} // namespace tarvelo::test
