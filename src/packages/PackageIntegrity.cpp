/*
 * Hashes streams, files and memory blocks through one loop, hashStream, which the three
 * text-returning functions wrap. They fold failure and cancellation into empty text, so a caller
 * that must tell the two apart uses hashStream itself.
 */
#include "packages/PackageIntegrity.h"

#include "platform/Sha256.h"

#include <memory>

namespace tarvelo::packageIntegrity
{

namespace
{
bool isCanceled (const CancelCheck& cancel) { return cancel && cancel(); }
} // namespace

StreamDigest hashStream (juce::InputStream& input, const CancelCheck& cancel)
{
    // The outcome starts as failed, so each plain `return result` below reports a failure; only
    // cancellation and success set it.
    StreamDigest result;
    if (isCanceled (cancel))
    {
        result.outcome = StreamDigest::Outcome::canceled;
        return result;
    }

    Sha256 sha;
    // Filled by each read before it is hashed: not zeroed first (a mebibyte
    // a stream, and packages hash thousands of small files).
    const std::unique_ptr<char[]> block (new char[(size_t) hashBlockBytes]);
    for (;;)
    {
        if (isCanceled (cancel))
        {
            result.outcome = StreamDigest::Outcome::canceled;
            return result;
        }
        const int got = input.read (block.get(), hashBlockBytes);
        if (got < 0)
            return result;
        // Zero bytes is the normal end; an empty stream therefore still gets a digest, that of no
        // bytes.
        if (got == 0)
            break;
        if (! sha.update (block.get(), (size_t) got))
            return result;
    }

    if (isCanceled (cancel))
    {
        result.outcome = StreamDigest::Outcome::canceled;
        return result;
    }
    auto digest = sha.finish();
    // A cancel that arrives during the last step wins over the finished digest, which is then
    // dropped.
    if (isCanceled (cancel))
    {
        result.outcome = StreamDigest::Outcome::canceled;
        return result;
    }
    // SHA-256 is 32 bytes, so any other length than 64 hex digits means that the digest failed.
    if (digest.length() != 64)
        return result;
    result.outcome = StreamDigest::Outcome::done;
    result.digest = std::move (digest);
    return result;
}

juce::String sha256OfStream (juce::InputStream& input, const CancelCheck& cancel)
{
    auto hashed = hashStream (input, cancel);
    return hashed.outcome == StreamDigest::Outcome::done ? hashed.digest : juce::String();
}

juce::String sha256OfFile (const juce::File& file, const CancelCheck& cancel)
{
    juce::FileInputStream input (file);
    if (! input.openedOk() || ! file.existsAsFile())
        return {};
    return sha256OfStream (input, cancel);
}

juce::String sha256OfMemory (const juce::MemoryBlock& bytes, const CancelCheck& cancel)
{
    // False reads the caller's block in place, without a second copy of its bytes.
    juce::MemoryInputStream input (bytes, false);
    return sha256OfStream (input, cancel);
}

} // namespace tarvelo::packageIntegrity
