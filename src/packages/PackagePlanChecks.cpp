/*
 * Turns a package's descriptor texts into a refusal text, or an empty one to go on, and parses the
 * media manifest that applyMediaPlan counts from.
 */
#include "packages/PackagePlanChecks.h"

#include "packages/PackageMediaWriting.h"
#include "packages/ZipArchiveReader.h"

namespace tarvelo::packagePlanChecks
{

juce::String textOf (const juce::var& object, const char* key)
{
    const auto value = object[key];
    return value.isString() ? value.toString() : juce::String();
}

bool isReadableFormatVersion (const juce::String& version)
{
    // "1" and "1.4" pass, while "10.0" gives "10" and fails.
    return version.upToFirstOccurrenceOf (".", false, false) == "1";
}

juce::String descriptorVerdict (const juce::String& formatVersion, const juce::String& packageType,
                                const char* expectedType, bool damaged)
{
    // Damage outranks format and format outranks type, so a newer format with an unknown type is
    // reported as newer.
    if (formatVersion.isEmpty() || damaged)
        return damagedText;
    if (! isReadableFormatVersion (formatVersion))
        return newerFormatText;
    if (packageType != expectedType)
        return unsupportedTypeText;
    return {};
}

juce::var readMediaManifest (const ZipArchiveReader& archive)
{
    juce::var mediaManifest;
    if (archive.indexOf (mediaManifestEntryPath) >= 0)
        (void) archive.readEntryJson (mediaManifestEntryPath, maxMediaManifestBytes, mediaManifest);
    return mediaManifest;
}

} // namespace tarvelo::packagePlanChecks
