#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace tarvelo
{

// The result of verifying one package file against its checksum manifest
// (verifyPackageChecksums). A plain record, copied freely.
struct ChecksumVerification
{
    enum class Status
    {
        Verified = 0,
        NoChecksumManifest = 1,
        Failed = 2
    };

    Status status = Status::Failed;
    bool noChecksumManifest = false;
    int checkedCount = 0;            // manifest lines hashed and compared
    juce::StringArray missing;       // listed, but absent or unopenable
    juce::StringArray mismatched;    // listed, digest differs
    juce::StringArray invalidEntries; // manifest lines as written (trimmed)
    // Entries that the package type's reader takes content from but the
    // manifest does not list (media under "media/assets/" among them).
    juce::StringArray unlistedMedia;
    juce::String message;
    bool canceled = false;
    // Entry path -> its digest, for every line whose entry hashed to it:
    // what extraction compares files already on this machine with.
    std::map<juce::String, juce::String> verifiedDigests;
};

} // namespace tarvelo
