/*
 * Builds the names of an import's temporary and backup files and recognises them again later. Both
 * builders put ".tmp-" and the token between a stem and a suffix; the check takes a name apart at
 * the same places, so a changed pattern must change on both sides.
 */
#include "packages/SetImportFiles.h"

#include "packages/PackageOperationIds.h"

namespace tarvelo
{

namespace
{
bool holdsParentStepOrTrailingDot (const juce::String& path)
{
    // A path ending in "/.." has no closing slash for the first two tests to find; the trailing
    // dot catches it.
    return path.contains ("/../") || path.contains ("\\..\\") || path.endsWithChar ('.');
}
} // namespace

juce::File setImportTempFile (const juce::File& destination, const juce::String& operationToken)
{
    return destination.getSiblingFile (destination.getFileNameWithoutExtension() + ".tmp-" + operationToken + ".tarvelo");
}

juce::File setImportBackupFile (const juce::File& destination, const juce::String& operationToken)
{
    // For "Live.tarvelo" the backup starts "Live.tarvelo.tmp-", while the staging file starts
    // "Live.tmp-".
    return destination.getSiblingFile (destination.getFileName() + ".tmp-" + operationToken + ".backup");
}

bool isPathBoundToOperation (const juce::File& file, const juce::File& destination, const juce::String& stem,
                             const juce::String& suffix, const juce::String& operationToken)
{
    if (file == juce::File() || destination == juce::File() || stem.isEmpty())
        return false;
    const auto filePath = file.getFullPathName();
    const auto destinationPath = destination.getFullPathName();
    if (holdsParentStepOrTrailingDot (filePath) || holdsParentStepOrTrailingDot (destinationPath))
        return false;
    // The folders are compared as text, so another spelling of the same folder, even in letter
    // case alone, is refused.
    if (file.getParentDirectory().getFullPathName() != destination.getParentDirectory().getFullPathName())
        return false;

    const auto name = file.getFileName();
    const auto prefix = stem + ".tmp-";
    // The length test keeps prefix and suffix from sharing characters, so the token's range below
    // cannot run backwards.
    if (! name.startsWith (prefix) || ! name.endsWith (suffix) || name.length() < prefix.length() + suffix.length())
        return false;
    const auto token = name.substring (prefix.length(), name.length() - suffix.length());
    if (! isCanonicalDashedUuid (token))
        return false;
    return operationToken.isEmpty() || token == operationToken;
}

bool isSetImportTempFileOf (const juce::File& file, const juce::File& destination, const juce::String& operationToken)
{
    return isPathBoundToOperation (file, destination, destination.getFileNameWithoutExtension(), ".tarvelo",
                                   operationToken);
}

bool isSetImportBackupFileOf (const juce::File& file, const juce::File& destination, const juce::String& operationToken)
{
    return isPathBoundToOperation (file, destination, destination.getFileName(), ".backup", operationToken);
}

} // namespace tarvelo
