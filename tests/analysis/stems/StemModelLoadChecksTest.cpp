/*
 * Checks the steps between an admitted stem model and an ONNX Runtime session: the answers of the
 * disabled runtime, the scan for external data locations, and the second look at the files just
 * before loading. The scan tests feed raw protobuf bytes, well formed and crafted, through one
 * helper. The load tests admit a real folder through LoadFixture, then alter the files or the
 * request and compare the exact error text. Where one fixture carries two faults, the text also
 * shows which check comes first.
 */
#include "analysis/stems/StemModelLoadChecks.h"

#include "StemModelFixture.h"

#include <gtest/gtest.h>

namespace tarvelo::test
{
namespace
{

// Returns a copy, so the tests can append to the bytes or cut them short.
std::vector<std::uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// The error is cleared before the scan, so a text left by an earlier call cannot be taken for this
// one's. The tests judge by the locations and the error.
juce::StringArray scan (const std::vector<std::uint8_t>& bytes, juce::String& error)
{
    juce::StringArray locations;
    error.clear();
    tarvelo::scanOnnxExternalDataLocations (bytes.data(), bytes.size(), locations, error);
    return locations;
}

TEST (StemModelLoadChecksTest, DisabledChainAnswersItsTexts)
{
    OnnxStemSeparator separator ({}, std::make_shared<OnnxRuntimeStemInferenceBackend> (makeOnnxRuntimeStemSessionLoader()));
    EXPECT_TRUE (separator.declaredOutputFiles().isEmpty());
    juce::String error;
    // The disabled separator never looks at the request.
    alignas (std::max_align_t) unsigned char request[512] {};
    EXPECT_FALSE (separator.separate (reinterpret_cast<const IngestAnalysisRequest&> (request), {}, error, {}));
    EXPECT_EQ (error, "ONNX stem separator runtime is disabled in this build");

    OnnxRuntimeStemInferenceBackend backend (makeOnnxRuntimeStemSessionLoader());
    EXPECT_FALSE (backend.runInference ({}, {}, error, {}));
    EXPECT_EQ (error, "ONNX Runtime stem backend is disabled in this build");

    const auto loader = makeOnnxRuntimeStemSessionLoader();
    // An ASSERT, because the factory is dereferenced below.
    ASSERT_NE (loader->factory(), nullptr);
    EXPECT_EQ (loader->loadSession ({}, error), nullptr);
    EXPECT_EQ (error, "ONNX Runtime stem backend is disabled in this build");
    EXPECT_EQ (loader->factory()->createSession ({}, error, {}), nullptr);
    EXPECT_EQ (error, "ONNX Runtime stem backend is disabled in this build");
    // A cancel that answers true wins over the disabled runtime, which is why the text differs
    // from that of the same call without a cancel function.
    EXPECT_EQ (loader->factory()->createSession ({}, error, [] { return true; }), nullptr);
    EXPECT_EQ (error, "canceled before ONNX Runtime stem session creation");
    EXPECT_EQ (declaredStemFileNames ({ "vocals", "instrumental" }), (juce::StringArray { "vocals.wav", "instrumental.wav" }));
}

TEST (StemModelLoadChecksTest, ScanFindsLocationsAndSurvivesCraftedLengths)
{
    juce::String error;
    // The location comes back normalised: the backslash becomes a slash and the trailing space is
    // trimmed.
    EXPECT_EQ (scan (bytesOf (handBuiltModelBytes ("weights\\w.bin ")), error), juce::StringArray { "weights/w.bin" });
    EXPECT_TRUE (error.isEmpty());

    // The same location twice counts once.
    auto twice = bytesOf (handBuiltModelBytes ("w.bin"));
    const auto again = bytesOf (handBuiltModelBytes ("w.bin"));
    // Protobuf messages can be joined end to end, so this is one readable model with two external
    // data entries.
    twice.insert (twice.end(), again.begin(), again.end());
    EXPECT_EQ (scan (twice, error), juce::StringArray { "w.bin" });

    // A length of 2^63 (which wraps an offset sum), an eleven-byte varint and
    // a truncated entry are not read.
    const std::vector<std::uint8_t> huge { 106, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x0a, 0x08 };
    // Nine continuation bytes supply 63 zero bits and the final 0x01 sets bit 63, which gives the
    // length 2^63.
    EXPECT_TRUE (scan (huge, error).isEmpty());
    const std::vector<std::uint8_t> eleven { 106, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01 };
    // A 64-bit varint takes at most ten bytes, and here the tenth still asks for another.
    EXPECT_TRUE (scan (eleven, error).isEmpty());
    // Text that is not UTF-8 (found by fuzzing) makes the entry unreadable.
    const std::vector<std::uint8_t> notText { 106, 14, 0x0a, 8, 'l', 'o', 'c', 'a', 't', 'i', 'o', 'n', 0x12, 2, 0xff, 0xc3 };
    // The lengths are right (10 bytes of key field and 4 of value field make 14), so the text is
    // the sole reason to drop the entry.
    EXPECT_TRUE (scan (notText, error).isEmpty());
    auto truncated = bytesOf (handBuiltModelBytes ("w.bin"));
    // The entry still claims 17 bytes but 16 remain.
    truncated.pop_back();
    EXPECT_TRUE (scan (truncated, error).isEmpty());
    EXPECT_TRUE (error.isEmpty());

    // A single space is not empty, so the helper writes the entry. It is readable but blank once
    // trimmed, and that is reported as an error, unlike the truncated entry above, which is passed
    // over silently.
    EXPECT_TRUE (scan (bytesOf (handBuiltModelBytes (" ")), error).isEmpty());
    EXPECT_EQ (error, "ONNX Runtime stem model external data location is missing");
}

// Takes a folder through admission and turns the result into a load request that passes the check.
// The folder is a member because the request refers to files in it.
struct LoadFixture
{
    StemModelFolder m;
    OnnxStemModelLoadRequest request;

    explicit LoadFixture (bool withBlob)
    {
        m.json->setProperty ("expected_output_stems", juce::Array<juce::var> { "vocals", "drums", "bass", "other" });
        if (withBlob)
        {
            m.setModelBytes (handBuiltModelBytes ("w.bin"));
            const auto weights = m.folder.getChildFile ("w.bin");
            // Eight bytes, to agree with the "bytes" property below.
            weights.replaceWithText ("weights!");
            auto* blob = new juce::DynamicObject();
            blob->setProperty ("path", "w.bin");
            blob->setProperty ("bytes", 8);
            blob->setProperty ("sha256", computeFileSha256 (weights));
            m.json->setProperty ("external_data_blobs", juce::Array<juce::var> { blob });
        }
        m.write();
        const auto admitted = admitStemModel (m.settings (0), true, {});
        // EXPECT rather than ASSERT, since the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE (admitted.ok) << admitted.error;
        // Assigns just the identity part of the request, its base class; the requested stems are
        // set separately.
        static_cast<ValidatedStemModelIdentity&> (request) = admitted.identity;
        request.requestedStems = admitted.identity.expectedOutputStems;
    }

    juce::String check (const StemCancel& cancel = {})
    {
        juce::String error;
        const bool ok = revalidateStemModelAtLoad (request, error, cancel);
        // Ties the two results together for each call: success comes with an empty error and
        // refusal with a text.
        EXPECT_EQ (ok, error.isEmpty());
        return error;
    }
};

TEST (StemModelLoadChecksTest, LoadBoundaryRereadsTheModelAndItsBlobs)
{
    {
        LoadFixture f (false);
        EXPECT_EQ (f.check(), "");
        // The same four stems in another order are refused, so the order is part of the match.
        f.request.requestedStems = { "drums", "vocals", "bass", "other" };
        EXPECT_EQ (f.check(), "ONNX Runtime stem request does not match validated model outputs");
    }
    {
        LoadFixture f (false);
        f.request.sha256Verified = false;
        EXPECT_EQ (f.check(), "ONNX Runtime stem model identity is not verified");
        // sha256Verified is still false here, so the new text shows that the path is checked
        // before the verified flag.
        f.request.modelFullPath = "/elsewhere.onnx";
        EXPECT_EQ (f.check(), "ONNX Runtime stem model identity is missing");
    }
    {
        LoadFixture f (false);
        f.m.model.appendText ("x");
        EXPECT_EQ (f.check(), "ONNX Runtime stem model size changed before load");
        f.m.model.deleteFile();
        EXPECT_EQ (f.check(), "ONNX Runtime stem model file is missing at load boundary");
    }
    {
        LoadFixture f (false);
        auto bytes = handBuiltModelBytes();
        // Flips one bit inside the first string ('a' becomes a backtick). The size stays the same,
        // so the check gets past it to the digest.
        static_cast<char*> (bytes.getData())[3] ^= 1;
        f.m.model.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (f.check(), "ONNX Runtime stem model SHA-256 mismatch at load boundary");
        int polls = 0;
        // The digest is still wrong, yet the cancel text is returned: cancellation is polled
        // before the digest is compared.
        EXPECT_EQ (f.check ([&] { return ++polls >= 1; }), "canceled before ONNX Runtime stem model SHA-256 revalidation");
    }
    {
        // The manifest declares a blob that the model does not reference.
        LoadFixture f (true);
        EXPECT_EQ (f.check(), "");
        f.m.model.replaceWithData (handBuiltModelBytes().getData(), handBuiltModelBytes().getSize());
        // Size and digest are brought in line with the new file; otherwise those checks would
        // refuse it before the references are compared.
        f.request.modelBytes = f.m.model.getSize();
        f.request.modelSha256 = computeFileSha256 (f.m.model);
        EXPECT_EQ (f.check(), "ONNX Runtime stem external data manifest does not match model references");
    }
    {
        // Two references, one declared blob.
        LoadFixture f (true);
        auto bytes = handBuiltModelBytes ("w.bin");
        const auto other = handBuiltModelBytes ("v.bin");
        // The joined model refers to w.bin and v.bin, while the manifest declares w.bin alone.
        bytes.append (other.getData(), other.getSize());
        f.m.model.replaceWithData (bytes.getData(), bytes.getSize());
        f.request.modelBytes = f.m.model.getSize();
        f.request.modelSha256 = computeFileSha256 (f.m.model);
        EXPECT_EQ (f.check(), "ONNX Runtime stem model uses manifest-unbound external data");
    }
    {
        LoadFixture f (true);
        // Also eight bytes, so the size still agrees and the digest has to catch the change.
        f.m.folder.getChildFile ("w.bin").replaceWithText ("weights?");
        EXPECT_EQ (f.check(), "ONNX Runtime stem external data blob SHA-256 mismatch at load boundary");
        // The blob on disk is still altered, so this text shows that the flag is checked before
        // the blob is hashed.
        f.request.externalDataBlobs[0].verified = false;
        EXPECT_EQ (f.check(), "ONNX Runtime stem external data identity is missing or unverified");
    }
}

} // namespace
} // namespace tarvelo::test
