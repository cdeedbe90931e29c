#pragma once

#include <juce_core/juce_core.h>

// Where the program keeps the user's files. Every path is built afresh on
// each call and nothing is created here, unless said otherwise.
namespace tarvelo::app
{

// The per-user application-data root (see platform::appDataRoot: the
// configuration folder plus "Tarvelo"). The main component creates it before
// it opens its databases.
juce::File appDataRoot();

// root + "uploads" + "media": imported copies while "mediaUploadsPath" is empty.
juce::File defaultMediaUploadsFolder();
// root + "sets": new Set files while "sets.defaultFolder" is empty.
juce::File builtInSetsFolder();

// root + "instances" + "path-links": the links through which the program
// reaches files whose names are not UTF-8 (platform/ByteNamedFiles.h,
// platform/CommandLineArguments.h). Made by the first link.
juce::File pathLinksFolder();

// root + "imported-media": the media that package imports extract (its
// "by-key" folder) and that backups carry with the uploads.
juce::File packageMediaFolder (const juce::File& root);

// The pending backup-restore record and the staging root it must point into.
juce::File pendingRestoreRecordFile (const juce::File& root);
juce::File stagingRoot (const juce::File& root);

} // namespace tarvelo::app
