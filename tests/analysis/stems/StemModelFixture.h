/*
 * Builds on disk what stem model admission reads, so that a test can start from a matching model
 * and manifest and then change one thing. The constructor writes the model file and fills a JSON
 * object in memory with the fields that describe it, size and digest included. The manifest file
 * itself appears when write() is called, so a test edits the JSON or swaps the model bytes first,
 * then calls write(), and then hands settings() to the admission code.
 */
#pragma once

// A stem model folder made by a test: a small hand-built model file and a
// manifest that admits it under the UVR MDX adapter local-admission pack,
// with edits per case.
#include "analysis/stems/StemFileDigest.h"
#include "analysis/stems/StemModelAdmission.h"

#include "support/TestEnvironment.h"

#include <functional>

namespace tarvelo::test
{

// A model file's bytes: a few protobuf fields, optionally one external data
// entry naming `location`.
inline void writeProtoString (juce::MemoryOutputStream& out, int fieldNumber, const juce::String& text)
{
    // The tag holds the field number above a three-bit wire type, and type 2 is length-delimited:
    // field 1 gives 10, field 2 gives 18.
    out.writeByte ((char) (fieldNumber << 3 | 2));
    // The length is a single byte, so the text must stay under 128 UTF-8 bytes; a longer one would
    // need a multi-byte varint.
    out.writeByte ((char) text.getNumBytesAsUTF8());
    out << text;
}

inline juce::MemoryBlock handBuiltModelBytes (const juce::String& location = {})
{
    juce::MemoryOutputStream out;
    writeProtoString (out, 2, "tarvelo-test");
    writeProtoString (out, 3, "halving model");
    if (location.isNotEmpty())
    {
        juce::MemoryOutputStream entry;
        writeProtoString (entry, 1, "location");
        writeProtoString (entry, 2, location);
        // 106 is 13 << 3 | 2, a length-delimited field 13. The entry's size is one byte as well:
        // "w.bin" makes 10 bytes of key field and 7 of value field, 17 in all, so a location may
        // have at most 115 bytes.
        out.writeByte ((char) 106);
        out.writeByte ((char) entry.getDataSize());
        out.write (entry.getData(), entry.getDataSize());
    }
    return out.getMemoryBlock();
}

struct StemModelFolder
{
    // Declared first because the paths below are initialised from it in declaration order.
    TempDir dir;
    juce::File folder = dir.file ("model");
    juce::File manifest = folder.getChildFile ("manifest.json");
    juce::File model = folder.getChildFile ("UVR_MDXNET_9482.onnx");
    juce::DynamicObject::Ptr json = new juce::DynamicObject();

    StemModelFolder()
    {
        folder.createDirectory();
        const auto bytes = handBuiltModelBytes();
        // The file has to be written before the table below is built, since model_sha256 is
        // computed from the file and not from the bytes in memory.
        model.replaceWithData (bytes.getData(), bytes.getSize());
        const std::pair<const char*, juce::var> fields[] = {
            { "schema", "tarvelo.onnx.stem-model.v1" },
            { "provenance_pack_id", uvrMdxAdapterLocalAdmissionPackId },
            { "model_id", "UVR_MDXNET_9482" },
            { "model_name", "UVR MDX-Net 9482 evaluation candidate" },
            { "model_version", "UVR_MDXNET_9482" },
            { "source_url", "local-provenance:uvr-mdxnet-9482" },
            { "local_provenance", "operator copy of uvr_mdxnet_9482" },
            { "evaluation_status", "evaluation-only" },
            { "evaluation_rationale", "Local operator admitted exact UVR MDX adapter candidate after listening" },
            { "source_evidence", "checked" },
            { "license_evidence", "checked" },
            { "hash_evidence", "checked" },
            { "local_operator_approved", true },
            { "license_id", "MIT" },
            { "license_name", "MIT License" },
            { "redistribution_allowed", true },
            { "commercial_use_allowed", true },
            { "research_only", false },
            { "noncommercial_only", false },
            { "gpl_family", false },
            { "model_file", model.getFileName() },
            { "model_bytes", (juce::int64) bytes.getSize() },
            { "model_sha256", computeFileSha256 (model).toUpperCase() },
            { "expected_sample_rate", 44100 },
            { "expected_channels", 2 },
            { "runtime_contract", uvrMdxSpectrogramContract },
            { "input_tensor_name", "input" },
            { "input_tensor_rank", 4 },
            { "input_tensor_dynamic_batch", true },
            { "input_tensor_dynamic_channels", false },
            { "input_tensor_dynamic_frames", false },
            { "output_tensor_rank", 4 },
            { "expected_output_tensor_names", juce::Array<juce::var> { "output" } },
            { "expected_output_stems", juce::Array<juce::var> { "vocals", "instrumental" } },
            { "spectrogram_channels", 4 },
            { "spectrogram_frequency_bins", 2048 },
            { "spectrogram_time_bins", 256 },
        };
        for (const auto& [key, value] : fields)
            json->setProperty (key, value);
    }

    void write() const { manifest.replaceWithText (juce::JSON::toString (juce::var (json.get()))); }

    // Replaces the model file (and its size and digest in the manifest).
    void setModelBytes (const juce::MemoryBlock& bytes)
    {
        // The file is replaced before its digest is taken from it. A manifest already on disk
        // keeps the old size and digest until write() runs again.
        model.replaceWithData (bytes.getData(), bytes.getSize());
        json->setProperty ("model_bytes", (juce::int64) bytes.getSize());
        json->setProperty ("model_sha256", computeFileSha256 (model));
    }

    OnnxStemSeparatorSettings settings (int mode) const
    {
        OnnxStemSeparatorSettings s;
        s.manifestFile = manifest;
        s.admissionMode = mode;
        return s;
    }
};

} // namespace tarvelo::test
