#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tarvelo
{

class MediaLibrary;
struct CartMediaRef;

// Where the media of one cue pad of a package without media may lie on this
// machine, in the order they are tried: while the library is open, every
// variant file of the asset the pad names and of the asset whose source-path
// key is its path's; then its path itself.
juce::StringArray collectCartMediaCandidates (MediaLibrary* library, const CartMediaRef& ref);

// How many of a package's cue pad media references have a candidate that
// `fileExists` accepts.
struct CartMediaAvailability
{
    int found = 0;
    int missing = 0;
};

CartMediaAvailability summarizeCartMediaAvailability (MediaLibrary* library, const std::vector<CartMediaRef>& refs,
                                                      const std::function<bool (const juce::String&)>& fileExists);

} // namespace tarvelo
