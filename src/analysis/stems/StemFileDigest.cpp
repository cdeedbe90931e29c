/*
 * Hashes a file through one of two routes: straight from the file stream, or, given a cancel
 * callback, through a wrapper that can stop the read.
 */
#include "analysis/stems/StemFileDigest.h"

#include "analysis/stems/CancelAwareInputStream.h"
#include "platform/Sha256.h"

namespace tarvelo
{

namespace
{
constexpr int digestBlockBytes = 1 << 20;
}

juce::String computeFileSha256 (const juce::File& file, const std::function<bool()>& cancel, bool& canceled)
{
    canceled = false;
    if (! file.existsAsFile())
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    if (! cancel)
        return sha256OfStream (in, digestBlockBytes);
    if (cancel())
    {
        canceled = true;
        return {};
    }
    stems::CancelAwareInputStream cancelAware (in, cancel);
    juce::BufferedInputStream buffered (cancelAware, digestBlockBytes);
    auto digest = sha256OfStream (buffered, digestBlockBytes);
    // Checked before the digest is returned, since a stopped read may have covered only part of
    // the file.
    if (cancelAware.wasCanceled() || cancel())
    {
        canceled = true;
        return {};
    }
    // A read error can also end the stream early, so the digest is dropped.
    if (in.getStatus().failed())
        return {};
    return digest;
}

juce::String computeFileSha256 (const juce::File& file)
{
    bool canceled = false;
    return computeFileSha256 (file, {}, canceled);
}

} // namespace tarvelo
