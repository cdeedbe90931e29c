#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The one rule for every entry path a package writes, lists, looks up or
// extracts. True only when the path is not empty; holds no NUL, backslash,
// ":" or other control character; does not start with "/"; and, split at
// every "/", has no empty, "." or ".." segment and a first segment that does
// not begin with "~" (which some tools and juce::File read as a home folder).
// Case is not examined.
bool isSafePackageEntryPath (const juce::String& path);

} // namespace tarvelo
