/*
 * Builds each package type's list of entries that must be under checksum and tests a path against
 * it. The Set, Bank and Bank Collection lists go through withMedia, which adds the shared manifest
 * and media entries; the backup bundle states its own in full.
 */
#include "packages/PackageReadEntries.h"

namespace tarvelo
{

namespace
{
// What the Set, Bank and Bank Collection readers share: the root manifest and
// the packaged media with their manifest.
PackageReadEntries withMedia (juce::StringArray exactNames, juce::StringArray folderPrefixes)
{
    exactNames.addArray ({ "manifest.json", "media/media-manifest.json" });
    folderPrefixes.add ("media/assets/");
    return { std::move (exactNames), std::move (folderPrefixes) };
}
} // namespace

bool PackageReadEntries::covers (const juce::String& entryPath) const
{
    // A folder entry holds no content: "media/assets/" is not covered, "media/assets/a.wav" is.
    if (entryPath.endsWithChar ('/'))
        return false;
    if (exactNames.contains (entryPath, false))
        return true;
    // The closing "/" of a prefix keeps "sets/" from matching "sets-old/a".
    for (const auto& prefix : folderPrefixes)
        if (entryPath.startsWith (prefix))
            return true;
    return false;
}

PackageReadEntries PackageReadEntries::forSetPackage()
{
    return withMedia ({ "tarvelo-set.json", "set-data/set.tarvelo" }, {});
}

PackageReadEntries PackageReadEntries::forBankPackage()
{
    return withMedia ({ "tarvelo-bank.json", "bank-data/bank.json" }, {});
}

PackageReadEntries PackageReadEntries::forBankCollectionPackage()
{
    return withMedia ({ "bank-collection/collection-export.json" }, { "bank-collection/banks/" });
}

PackageReadEntries PackageReadEntries::forBackupBundle()
{
    return { { "manifest.json", "backup/backup.json", "settings/app-settings.json", "library/media.db" },
             { "sets/", "library/uploads/media/", "library/imported-media/", "cache/optimisation/" } };
}

PackageReadEntries PackageReadEntries::forAnyPackageType()
{
    PackageReadEntries all;
    for (const auto& type : { forSetPackage(), forBankPackage(), forBankCollectionPackage(), forBackupBundle() })
    {
        all.exactNames.addArray (type.exactNames);
        all.folderPrefixes.addArray (type.folderPrefixes);
    }
    // "manifest.json" arrives from all four types and is kept once; names that differ in case stay
    // apart.
    all.exactNames.removeDuplicates (false);
    all.folderPrefixes.removeDuplicates (false);
    return all;
}

} // namespace tarvelo
