/*
 * Wraps one OpenSSL digest context with a failed flag that stays set: once it is, update() and
 * finish() no longer touch the context. The two helpers feed a stream or a block through the same
 * object, so a failure anywhere ends as empty text.
 */
#include "platform/Sha256.h"

#include <memory>

#include <openssl/evp.h>

namespace tarvelo
{

struct Sha256::State
{
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

Sha256::Sha256() : state (std::make_unique<State>())
{
    state->context = EVP_MD_CTX_new();
    state->failed = state->context == nullptr
                    || EVP_DigestInit_ex (state->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256()
{
    if (state->context != nullptr)
        EVP_MD_CTX_free (state->context);
}

bool Sha256::update (const void* data, size_t size)
{
    if (state->failed)
        return false;
    // Zero bytes change nothing, so OpenSSL is not called and `data` may then be null.
    if (size > 0 && EVP_DigestUpdate (state->context, data, size) != 1)
        state->failed = true;
    return ! state->failed;
}

juce::String Sha256::finish()
{
    if (state->failed)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE] {};
    unsigned int length = 0;
    state->failed = true; // a second finish is refused
    if (EVP_DigestFinal_ex (state->context, digest, &length) != 1 || length != 32)
        return {};
    return juce::String::toHexString (digest, (int) length, 0).toLowerCase();
}

juce::String sha256OfStream (juce::InputStream& input, int blockBytes)
{
    Sha256 sha;
    // Filled by each read before it is hashed: not zeroed first.
    const int size = juce::jmax (1, blockBytes);
    const std::unique_ptr<char[]> block (new char[(size_t) size]);
    for (;;)
    {
        const int got = input.read (block.get(), size);
        // A read error discards what was hashed so far, whereas an empty stream gets the digest of
        // zero bytes.
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (! sha.update (block.get(), (size_t) got))
            return {};
    }
    return sha.finish();
}

juce::String sha256OfBytes (const void* data, size_t size)
{
    Sha256 sha;
    // The result can be ignored: a failure is kept in the object and makes finish() return empty
    // text.
    sha.update (data, size);
    return sha.finish();
}

} // namespace tarvelo
