#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The archive entries that a package type's reader takes content from: exact
// names and folder prefixes. Verification refuses any such entry that the
// checksum manifest does not list, so a manifest that leaves out, say, the
// Set database cannot pass a tampered one through unchecked. Entries outside
// these (a read-me at the root) are never read and may stay unlisted.
struct PackageReadEntries
{
    juce::StringArray exactNames;
    juce::StringArray folderPrefixes; // each ends with "/"

    bool covers (const juce::String& entryPath) const;

    static PackageReadEntries forSetPackage();
    static PackageReadEntries forBankPackage();
    static PackageReadEntries forBankCollectionPackage();
    static PackageReadEntries forBackupBundle();
    // Every type's together: for a package whose type is not known yet.
    static PackageReadEntries forAnyPackageType();
};

} // namespace tarvelo
