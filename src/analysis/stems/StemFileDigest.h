#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// The SHA-256 of a file as 64 lower-case hex digits, read in 1 MiB blocks
// with `cancel` asked before every block. Empty text when the file is
// missing or unreadable, or when the digest was cancelled: then `canceled`
// is set (it is cleared at entry). Model admission and the load checks
// compare this with the digests a model manifest declares.
juce::String computeFileSha256 (const juce::File& file, const std::function<bool()>& cancel, bool& canceled);

// The same without cancellation (the load checks ask for a cancel only
// before and after the read).
juce::String computeFileSha256 (const juce::File& file);

} // namespace tarvelo
