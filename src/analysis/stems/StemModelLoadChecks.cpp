/*
 * Re-reads a stem model and its external data files just before a runtime receives them, and
 * refuses the load at the first mismatch. revalidateStemModelAtLoad settles the model's own
 * identity, size and digest, then hands over to inspectOnnxExternalData, which maps the model,
 * collects the referenced file names with scanOnnxExternalDataLocations and sends each matching
 * blob through revalidateExternalDataBlobAtLoad. A failed check throws a Failure, which the
 * function's own catch turns into the error text and a false return. Digests are computed after
 * the cheaper checks, with a cancellation poll on either side.
 */
#include "analysis/stems/StemModelLoadChecks.h"

#include "analysis/stems/StemCheckFailure.h"
#include "analysis/stems/StemFileDigest.h"
#include "platform/PathText.h"

#include <limits>
#include <optional>

namespace tarvelo
{

namespace
{

using Failure = stems::StemCheckFailure;
using platform::withForwardSlashes;

// A base-128 varint of at most ten bytes and 64 bits, starting at `pos` and
// ending before `end`; `pos` moves past it.
std::optional<std::uint64_t> readProtoVarint (const std::uint8_t* data, std::size_t& pos, std::size_t end)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i)
    {
        if (pos >= end)
            return std::nullopt;
        const auto byte = data[pos++];
        // Nine bytes carry 63 bits, so the tenth has room for one more: it may be 0 or 1, which
        // also rules out a continuation bit there.
        if (i == 9 && byte > 1)
            return std::nullopt; // more than 64 bits
        // Groups of seven bits arrive lowest first: the bytes AC 02 give 44, then 2 << 7 = 256,
        // together 300.
        value |= (std::uint64_t) (byte & 0x7f) << (7 * i);
        if ((byte & 0x80) == 0)
            return value;
    }
    return std::nullopt;
}

// One key/value entry; false when it does not read.
bool readExternalDataEntry (const std::uint8_t* data, std::size_t pos, std::size_t end, juce::String& key, juce::String& value)
{
    // `pos` is a local copy and stays at or below `end`, so the `end - pos` subtractions below
    // cannot wrap. An entry of no bytes returns true and leaves `key` and `value` as passed in.
    while (pos < end)
    {
        const auto tag = readProtoVarint (data, pos, end);
        if (! tag)
            return false;
        // The field number sits above three type bits: tag 10 is field 1 with type 2 (the key),
        // tag 18 is field 2 with type 2 (the value).
        const auto field = *tag >> 3;
        switch (*tag & 7)
        {
            case 0:
                if (! readProtoVarint (data, pos, end))
                    return false;
                break;
            case 1:
                if (end - pos < 8)
                    return false;
                pos += 8;
                break;
            case 5:
                if (end - pos < 4)
                    return false;
                pos += 4;
                break;
            case 2:
            {
                const auto length = readProtoVarint (data, pos, end);
                // The length is compared with what remains instead of being added to `pos`,
                // because a 64-bit length could wrap that sum.
                if (! length || *length > end - pos)
                    return false;
                if (field == 1 || field == 2)
                {
                    // Model bytes are untrusted: text that is not valid
                    // UTF-8 makes the entry unreadable (the framework's
                    // UTF-8 reading assumes valid text).
                    const auto* text = reinterpret_cast<const char*> (data + pos);
                    if (*length > (std::uint64_t) std::numeric_limits<int>::max()
                        || ! juce::CharPointer_UTF8::isValidString (text, (int) *length))
                        return false;
                    (field == 1 ? key : value) = juce::String::fromUTF8 (text, (int) *length).trim();
                }
                // Fields other than 1 and 2 are stepped over unread. If a key or value occurs
                // twice, the later one stands.
                pos += (std::size_t) *length;
                break;
            }
            // The remaining types give no length to skip by, so the next field cannot be found and
            // the entry counts as unreadable.
            default:
                return false;
        }
    }
    return true;
}

} // namespace

bool scanOnnxExternalDataLocations (const std::uint8_t* data, std::size_t size, juce::StringArray& locations,
                                    juce::String& error)
{
    // The scan moves on by one byte even after a match, so bytes that merely resemble an entry
    // cannot hide a real one that starts inside them.
    for (std::size_t offset = 0; offset < size; ++offset)
    {
        std::size_t pos = offset;
        const auto tag = readProtoVarint (data, pos, size);
        // 106 is 13 * 8 + 2. The decoded value is compared, so the two-byte form EA 00 matches as
        // well as the single byte 6A.
        if (! tag || *tag != 106)
            continue;
        const auto length = readProtoVarint (data, pos, size);
        if (! length || *length > size - pos)
            continue;
        juce::String key, value;
        // A 106 that occurs by chance in other data usually fails here, which moves the scan on
        // without failing it.
        if (! readExternalDataEntry (data, pos, pos + (std::size_t) *length, key, value) || key != "location")
            continue;
        const auto location = withForwardSlashes (value).trim();
        if (location.isEmpty())
        {
            error = "ONNX Runtime stem model external data location is missing";
            return false;
        }
        // Several tensors can point into one file. Listing it once lets the caller compare the
        // list's size with the number of declared blobs.
        locations.addIfNotAlreadyThere (location);
    }
    return true;
}

bool revalidateExternalDataBlobAtLoad (const OnnxStemModelLoadRequest& request, const StemExternalDataBlob& blob,
                                       juce::String& error, const StemCancel& cancel)
{
    try
    {
        if (blob.path.isEmpty() || blob.fullPath.isEmpty() || blob.file == juce::File() || ! blob.verified
            || ! isSha256Hex (blob.sha256) || blob.bytes <= 0)
            throw Failure { "ONNX Runtime stem external data identity is missing or unverified" };
        if (! isSafeRelativeModelPath (blob.path))
            throw Failure { "ONNX Runtime stem external data path is unsafe" };
        // The stored path text and the File object must still name the same place, since the
        // checks below look at the File alone.
        if (blob.fullPath != blob.file.getFullPathName())
            throw Failure { "ONNX Runtime stem external data path changed before load" };
        const auto modelFolder = request.modelFile.getParentDirectory();
        // isAChildOf compares path text, which a link inside the model folder would satisfy, hence
        // the separate look for reparse points along the way.
        if (! blob.file.isAChildOf (modelFolder) || pathTraversesReparsePoint (modelFolder, blob.file))
            throw Failure { "ONNX Runtime stem external data path must not traverse symlinks or junctions" };
        if (! blob.file.existsAsFile())
            throw Failure { "ONNX Runtime stem external data blob is missing at load boundary" };
        if (blob.file.getSize() != blob.bytes)
            throw Failure { "ONNX Runtime stem external data blob size changed before load" };
        stems::throwIfCanceled (cancel, "canceled before ONNX Runtime stem external-data SHA-256 revalidation");
        const auto digest = computeFileSha256 (blob.file);
        // An empty digest is refused on its own account. The declared hash is trimmed and
        // lowercased first, so its letter case does not matter.
        if (digest.isEmpty() || digest != blob.sha256.trim().toLowerCase())
            throw Failure { "ONNX Runtime stem external data blob SHA-256 mismatch at load boundary" };
        stems::throwIfCanceled (cancel, "canceled after ONNX Runtime stem external-data SHA-256 revalidation");
    }
    catch (const Failure& failure)
    {
        error = failure.message;
        return false;
    }
    return true;
}

bool inspectOnnxExternalData (const OnnxStemModelLoadRequest& request, juce::String& error, const StemCancel& cancel)
{
    try
    {
        stems::throwIfCanceled (cancel, "canceled before ONNX Runtime stem external-data inspection");
        juce::StringArray locations;
        {
            // The mapping lasts for this block, so the model file is unmapped before the blobs are
            // hashed.
            juce::MemoryMappedFile mapped (request.modelFile, juce::MemoryMappedFile::readOnly);
            if (mapped.getData() == nullptr || mapped.getSize() == 0)
                throw Failure { "ONNX Runtime stem model could not be inspected for external data" };
            if (! scanOnnxExternalDataLocations (static_cast<const std::uint8_t*> (mapped.getData()), mapped.getSize(),
                                                 locations, error))
                return false;
        }
        const auto& blobs = request.externalDataBlobs;
        if (locations.isEmpty())
        {
            if (! blobs.empty())
                throw Failure { "ONNX Runtime stem external data manifest does not match model references" };
        }
        else
        {
            // The locations are distinct, so equal counts plus a blob found for each location pair
            // the two lists one to one. With locations a.bin and b.bin and two blobs both named
            // a.bin, the counts agree but b.bin finds no partner.
            if ((size_t) locations.size() != blobs.size())
                throw Failure { "ONNX Runtime stem model uses manifest-unbound external data" };
            for (const auto& location : locations)
            {
                if (! isSafeRelativeModelPath (location))
                    throw Failure { "ONNX Runtime stem external data location is unsafe" };
                const auto blob = std::find_if (blobs.begin(), blobs.end(), [&] (const StemExternalDataBlob& b) {
                    return withForwardSlashes (b.path) == location;
                });
                if (blob == blobs.end())
                    throw Failure { "ONNX Runtime stem model uses manifest-unbound external data" };
                // The callee catches its own failures and has already filled `error`, so there is
                // nothing to throw here.
                if (! revalidateExternalDataBlobAtLoad (request, *blob, error, cancel))
                    return false;
            }
        }
        stems::throwIfCanceled (cancel, "canceled after ONNX Runtime stem external-data inspection");
    }
    catch (const Failure& failure)
    {
        error = failure.message;
        return false;
    }
    return true;
}

bool revalidateStemModelAtLoad (const OnnxStemModelLoadRequest& request, juce::String& error, const StemCancel& cancel)
{
    try
    {
        if (request.modelId.isEmpty() || request.modelSha256.isEmpty() || request.expectedOutputStems.isEmpty()
            || request.modelBytes <= 0 || request.modelFullPath.isEmpty()
            || request.modelFullPath != request.modelFile.getFullPathName())
            throw Failure { "ONNX Runtime stem model identity is missing" };
        if (! request.sha256Verified)
            throw Failure { "ONNX Runtime stem model identity is not verified" };
        if (! isSha256Hex (request.modelSha256))
            throw Failure { "ONNX Runtime stem model identity SHA-256 is invalid" };
        if (! request.modelFile.existsAsFile())
            throw Failure { "ONNX Runtime stem model file is missing at load boundary" };
        if (request.modelFile.getSize() != request.modelBytes)
            throw Failure { "ONNX Runtime stem model size changed before load" };
        // The arrays are compared element by element, so the same stems in another order are
        // refused too.
        if (request.requestedStems != request.expectedOutputStems)
            throw Failure { "ONNX Runtime stem request does not match validated model outputs" };
        stems::throwIfCanceled (cancel, "canceled before ONNX Runtime stem model SHA-256 revalidation");
        const auto digest = computeFileSha256 (request.modelFile);
        if (digest.isEmpty() || digest != request.modelSha256.trim().toLowerCase())
            throw Failure { "ONNX Runtime stem model SHA-256 mismatch at load boundary" };
        stems::throwIfCanceled (cancel, "canceled after ONNX Runtime stem model SHA-256 revalidation");
    }
    catch (const Failure& failure)
    {
        error = failure.message;
        return false;
    }
    // This comes last so that the references are read from a model whose digest has just matched.
    // It stands outside the try because it reports its own failures.
    return inspectOnnxExternalData (request, error, cancel);
}

} // namespace tarvelo
