/*
 * Sorts a file by its extension, and opens the archive just for the two extensions that can hold
 * either kind of package.
 */
#include "sets/LaunchFile.h"

#include "packages/ZipArchiveReader.h"

namespace tarvelo
{

juce::String readLaunchPackageType (const juce::File& package)
{
    const ZipArchiveReader archive (package);
    if (! archive.isOpen())
        return {};
    juce::var manifest;
    if (archive.readEntryJson ("manifest.json", maxLaunchManifestBytes, manifest).failed() || ! manifest.isObject())
        return {};
    return manifest.getProperty ("package_type", {}).toString();
}

LaunchFileKind classifyLaunchFile (const juce::File& file)
{
    // A link whose target is gone fails exists() as well, so the link test keeps it from being
    // reported as missing.
    if (! file.existsAsFile())
        return file.exists() || file.isSymbolicLink() ? LaunchFileKind::notAFile : LaunchFileKind::missing;
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
    if (extension == "tarvelo")
        return LaunchFileKind::setFile;
    if (extension == "tarvelobankpkg")
        return LaunchFileKind::bankPackage;
    // An unreadable package yields an empty type and so counts as a Set package.
    if (extension == "tarvelopkg" || extension == "tarveloset")
        return readLaunchPackageType (file) == "tarvelo.package.bank_collection" ? LaunchFileKind::bankCollectionPackage
                                                                                 : LaunchFileKind::setPackage;
    return LaunchFileKind::unsupported;
}

} // namespace tarvelo
