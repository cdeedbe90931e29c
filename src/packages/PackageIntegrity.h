#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo::packageIntegrity
{

// The cancel test of a package job, polled by the worker thread between
// blocks; may be empty (never cancelled).
using CancelCheck = std::function<bool()>;

// Packages are hashed in reads of this size, while the entries inflate.
constexpr int hashBlockBytes = 1 << 20;

// How hashing one stream ended.
struct StreamDigest
{
    enum class Outcome
    {
        done,
        canceled,
        failed // a read or the digest failed
    };

    Outcome outcome = Outcome::failed;
    juce::String digest; // 64 lower-case hex digits when done
};

// The one hash path of packages: SHA-256 of everything the stream yields from
// its position, in 1 MiB reads, with the cancel test before each read and
// around the end. A stream that ends early without a negative read (a ZIP
// entry whose bytes fail their CRC) must be asked by the caller.
StreamDigest hashStream (juce::InputStream& input, const CancelCheck& cancel);

// The lower-case hex digest of a stream, a file or a block of bytes; empty
// text on failure or cancellation.
juce::String sha256OfStream (juce::InputStream& input, const CancelCheck& cancel);
juce::String sha256OfFile (const juce::File& file, const CancelCheck& cancel);
juce::String sha256OfMemory (const juce::MemoryBlock& bytes, const CancelCheck& cancel);

} // namespace tarvelo::packageIntegrity
