/*
 * Names temporaries in the target's own folder, so a later rename normally stays on one volume.
 */
#include "packages/SiblingTempFile.h"

#include "packages/PackageOperationIds.h"

namespace tarvelo
{

juce::File makeSiblingTempFile (const juce::File& target, const juce::String& suffix)
{
    return target.getSiblingFile (target.getFileName() + ".tmp-" + makeDashedUuid() + suffix);
}

} // namespace tarvelo
