#include "sets/LaunchFile.h"

namespace tarvelo
{

juce::String readLaunchPackageType (const juce::File& package)
{
    juce::ZipFile zip (package);
    const int index = zip.getIndexOfFileName ("manifest.json", false);
    if (index < 0)
        return {};
    std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (index));
    if (entry == nullptr)
        return {};

    // Read one byte past the cap: whatever the archive says about sizes, a
    // manifest that inflates further is refused.
    juce::MemoryBlock bytes;
    char buffer[16384];
    while (! entry->isExhausted())
    {
        const auto wanted = (int) juce::jmin<std::int64_t> ((std::int64_t) sizeof (buffer),
                                                              maxLaunchManifestBytes + 1 - (std::int64_t) bytes.getSize());
        const int got = entry->read (buffer, wanted);
        if (got <= 0)
            break;
        bytes.append (buffer, (size_t) got);
        if ((std::int64_t) bytes.getSize() > maxLaunchManifestBytes)
            return {};
    }

    const auto parsed = juce::JSON::parse (bytes.toString());
    if (! parsed.isObject())
        return {};
    return parsed.getProperty ("package_type", {}).toString();
}

LaunchFileKind classifyLaunchFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return file.exists() || file.isSymbolicLink() ? LaunchFileKind::notAFile : LaunchFileKind::missing;
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
    if (extension == "tarvelo")
        return LaunchFileKind::setFile;
    if (extension == "tarvelobankpkg")
        return LaunchFileKind::bankPackage;
    if (extension == "tarvelopkg" || extension == "tarveloset")
        return readLaunchPackageType (file) == "tarvelo.package.bank_collection" ? LaunchFileKind::bankCollectionPackage
                                                                                 : LaunchFileKind::setPackage;
    return LaunchFileKind::unsupported;
}

} // namespace tarvelo
