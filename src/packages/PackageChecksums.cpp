/*
 * Builds the checksum manifest of a package and checks a package file against the manifest it
 * carries. The two functions share one line format, digest, two spaces, entry path, so a change to
 * one must be matched in the other. Verification works in both directions: it hashes the entry
 * each accepted manifest line names, then looks for archive entries the reader would use but the
 * manifest does not list. Findings gather in one result whose summary text decides the final
 * status, while a cancel replaces that result with a fresh one.
 */
#include "packages/PackageChecksums.h"

#include "packages/PackageEntryPath.h"
#include "packages/ZipArchiveReader.h"

#include <algorithm>
#include <set>
#include <string>

namespace tarvelo
{

namespace
{
// An empty function means the job cannot be cancelled.
bool checksumJobCanceled (const packageIntegrity::CancelCheck& cancel) { return cancel && cancel(); }

void setProgress (std::atomic<double>* progress, double fraction)
{
    if (progress != nullptr)
        progress->store (fraction);
}

// Findings made so far are dropped. The status is Failed as well, so a caller has to look at
// `canceled` first to tell a cancel from a bad package.
ChecksumVerification canceledVerification (std::atomic<double>* progress)
{
    ChecksumVerification result;
    result.status = ChecksumVerification::Status::Failed;
    result.canceled = true;
    result.message = "Package verification canceled";
    setProgress (progress, 0.0);
    return result;
}

// Empty exactly when all four lists are empty, which verifyPackageChecksums relies on for its
// verdict. Two mismatches and one missing file give "2 file(s) failed checksum; 1 file(s) missing
// from package".
juce::String joinedFailureSummary (const ChecksumVerification& result)
{
    juce::StringArray parts;
    if (! result.mismatched.isEmpty())
        parts.add (juce::String (result.mismatched.size()) + " file(s) failed checksum");
    if (! result.missing.isEmpty())
        parts.add (juce::String (result.missing.size()) + " file(s) missing from package");
    if (! result.invalidEntries.isEmpty())
        parts.add (juce::String (result.invalidEntries.size()) + " unsafe / unparseable manifest entries");
    if (! result.unlistedMedia.isEmpty())
        parts.add (juce::String (result.unlistedMedia.size()) + " unlisted media file(s) in package");
    return parts.joinIntoString ("; ");
}
} // namespace

// All or nothing: a cancel, an unsafe path or a failed hash gives an empty text, never a partial
// manifest. Sorting makes the text independent of the order in which entries were added.
juce::String buildChecksumManifest (std::vector<PackageEntry> entries, const packageIntegrity::CancelCheck& cancel)
{
    // UTF-8 byte order is code point order.
    std::stable_sort (entries.begin(), entries.end(), [] (const PackageEntry& a, const PackageEntry& b)
                      { return a.entryPath.toStdString() < b.entryPath.toStdString(); });

    juce::String text;
    // Only a size hint: digest, blanks and newline take 67 of the 80 bytes, and longer paths
    // simply make the string grow.
    text.preallocateBytes (entries.size() * 80);
    for (const auto& entry : entries)
    {
        if (checksumJobCanceled (cancel) || ! isSafePackageEntryPath (entry.entryPath))
            return {};
        if (entry.entryPath == checksumManifestEntryPath)
            continue;

        // An entry with a source file is hashed from disk, any other from its bytes in memory.
        const auto digest = entry.sourceFile != juce::File()
                                ? packageIntegrity::sha256OfFile (entry.sourceFile, cancel)
                                : packageIntegrity::sha256OfMemory (entry.bytes, cancel);
        // A SHA-256 digest is 64 hex digits, so any other length means the hash failed.
        if (checksumJobCanceled (cancel) || digest.length() != 64)
            return {};
        text << digest << "  " << entry.entryPath << "\n";
    }
    return text;
}

ChecksumVerification verifyPackageChecksums (const juce::File& packageFile, std::atomic<double>* progress,
                                             const packageIntegrity::CancelCheck& cancel,
                                             const PackageReadEntries& readEntries)
{
    ChecksumVerification result;
    setProgress (progress, 0.0);
    if (checksumJobCanceled (cancel))
        return canceledVerification (progress);

    ZipArchiveReader reader (packageFile);
    switch (reader.getState())
    {
        case ZipArchiveReader::State::open:
            break;
        case ZipArchiveReader::State::notAnArchive:
            // No entries, so no manifest: the type's reader refuses it later.
            result.status = ChecksumVerification::Status::NoChecksumManifest;
            result.noChecksumManifest = true;
            return result;
        case ZipArchiveReader::State::cannotOpen:
        case ZipArchiveReader::State::damaged:
            result.message = "Could not open package file";
            return result;
    }

    // Tells a package that has no manifest apart from one whose manifest cannot be read, which is
    // reported as an error below.
    if (reader.indexOf (checksumManifestEntryPath) < 0)
    {
        result.status = ChecksumVerification::Status::NoChecksumManifest;
        result.noChecksumManifest = true;
        return result;
    }

    juce::String manifestText;
    if (reader.readEntryText (checksumManifestEntryPath, maxChecksumManifestBytes, manifestText).failed())
    {
        result.message = "Could not read checksum manifest";
        return result;
    }

    juce::StringArray lines;
    lines.addLines (manifestText);
    // The lines hold their own copies, so the full text can be released before the long hashing
    // loop.
    manifestText = {};
    const int lineCount = juce::jmax (1, lines.size());

    std::set<std::string> listed;
    for (int n = 1; n <= lines.size(); ++n)
    {
        if (checksumJobCanceled (cancel))
            return canceledVerification (progress);
        setProgress (progress, (double) n / (double) lineCount * 0.95);

        const auto line = lines[n - 1].trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // Two blanks are preferred, one is accepted. With a 64-digit digest the separator is at
        // 64, so the path starts at 66 after two blanks and at 65 after one.
        const int doubleSpace = line.indexOf ("  ");
        const int separator = doubleSpace > 0 ? doubleSpace : line.indexOfChar (' ');
        if (separator <= 0)
        {
            result.invalidEntries.add (line);
            continue;
        }
        // Lower-cased because the comparison with the computed digest is case-sensitive.
        const auto expected = line.substring (0, separator).trim().toLowerCase();
        const auto path = line.substring (separator + (doubleSpace > 0 ? 2 : 1)).trim();
        // The path is checked before it is used to open an entry, and a bad line is recorded
        // without ending the run.
        if (expected.length() != 64 || ! isSafePackageEntryPath (path))
        {
            result.invalidEntries.add (line);
            continue;
        }

        // Recorded before the entry is opened and hashed, so a mismatched file is not reported a
        // second time as unlisted.
        listed.insert (path.toStdString());
        auto stream = reader.openEntry (path);
        if (stream == nullptr)
        {
            result.missing.add (path);
            continue;
        }

        const auto hashed = packageIntegrity::hashStream (*stream, cancel);
        if (hashed.outcome == packageIntegrity::StreamDigest::Outcome::canceled)
            return canceledVerification (progress);
        // A damaged entry (bytes failing their CRC, inflating past their
        // size) ends its stream early: that is no digest to compare.
        if (hashed.outcome == packageIntegrity::StreamDigest::Outcome::failed || stream->hasFailed())
        {
            result.message = "Could not hash package entry: " + path;
            return result;
        }
        if (hashed.digest != expected)
            result.mismatched.add (path);
        else
            result.verifiedDigests[path] = expected;
        // Counts hashed entries, matching or not; missing entries and invalid lines are left out.
        ++result.checkedCount;
    }

    // The loop above sees only what the manifest names, so an entry added to the archive without a
    // line would go unnoticed. Entries that `readEntries` does not cover are ignored.
    for (int i = 0; i < reader.getNumEntries(); ++i)
    {
        if (checksumJobCanceled (cancel))
            return canceledVerification (progress);
        const auto& name = reader.getEntry (i).name;
        if (readEntries.covers (name) && listed.count (name.toStdString()) == 0)
            result.unlistedMedia.add (name);
    }

    // The summary must be made after both passes, since an empty one is what yields Verified.
    result.message = joinedFailureSummary (result);
    result.status = result.message.isEmpty() ? ChecksumVerification::Status::Verified
                                             : ChecksumVerification::Status::Failed;
    return result;
}

} // namespace tarvelo
