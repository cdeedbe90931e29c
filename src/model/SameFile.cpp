/*
 * Settles sameness in rising order of cost: equal text first, then a lone empty path is refused,
 * and file identities are asked for only when both paths are absolute.
 */
#include "model/SameFile.h"

#include "platform/FileIdentity.h"

namespace tarvelo
{

bool pathsNameSameFile (const juce::String& a, const juce::String& b)
{
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (juce::File::isAbsolutePath (a) && juce::File::isAbsolutePath (b))
        return platform::fileIdentityText (a) == platform::fileIdentityText (b);
    return false;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    return pathsNameSameFile (a.getFullPathName(), b.getFullPathName());
}

} // namespace tarvelo
