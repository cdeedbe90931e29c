#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tarvelo
{

// Incremental SHA-256 over OpenSSL's digest. One object hashes one stream
// of bytes: update() any number of times, then finish() once. Owned by
// whoever hashes; not shared between threads.
class Sha256 final
{
public:
    Sha256();
    ~Sha256();
    Sha256 (const Sha256&) = delete;
    Sha256& operator= (const Sha256&) = delete;

    // False once the digest failed (it then stays failed).
    bool update (const void* data, size_t size);
    // The digest as 64 lower-case hex digits, or empty text when hashing
    // failed. Later calls to update or finish fail.
    juce::String finish();

private:
    struct State;
    std::unique_ptr<State> state;
};

// The lower-case hex SHA-256 of everything `input` yields from its current
// position (read in `blockBytes` blocks), or empty text on a failed digest.
juce::String sha256OfStream (juce::InputStream& input, int blockBytes = 1 << 20);

// The lower-case hex SHA-256 of a block of bytes.
juce::String sha256OfBytes (const void* data, size_t size);

} // namespace tarvelo
