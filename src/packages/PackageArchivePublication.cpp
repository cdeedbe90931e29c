/*
 * Takes an export whose descriptors are already added to the ZIP writer and carries it to a
 * published package. The entries gathered so far are hashed into a checksum manifest, the writer
 * produces the temporary package, and that file is read back and verified before it may replace
 * the destination. Control runs one way through these steps, and a step that fails ends the run
 * with `error` set. After hashing, writing and verifying, cancel is tested before failure, because
 * a cancelled step looks like a failed one.
 */
#include "packages/PackageArchivePublication.h"

#include "packages/FileReplacement.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageMediaWriting.h"
#include "packages/ZipArchiveWriter.h"

#include <juce_events/juce_events.h>

namespace tarvelo
{

double exportClockMs()
{
    // Only the difference between two readings is meaningful, so start times must come from this
    // same clock.
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String packageExportAppVersion()
{
    // There is no application instance in, for example, a plain console program.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return {};
}

void PackageExportProgress::endPhase (const juce::String& name, double sinceMs, const juce::String& detail) const
{
    // A phase begun at 1500.0 and ended at 1750.0 is reported as 250.0 ms.
    if (perfHook)
        perfHook (name, exportClockMs() - sinceMs, detail);
}

juce::String zipWriterFailureText (const ZipArchiveWriter& writer, const juce::File& temporaryPackage,
                                   const juce::File& destination)
{
    auto reason = writer.getError();
    if (reason.isEmpty())
        return "ZIP writer failed";
    // Skipped when either file is unset, as there is then no path to swap.
    if (temporaryPackage != juce::File() && destination != juce::File())
        reason = reason.replace (temporaryPackage.getFullPathName(), destination.getFullPathName());
    // "Could not write ..." reads on after the colon in lower case.
    if (reason.startsWith ("Could not "))
        reason = "c" + reason.substring (1);
    return "ZIP writer failed: " + reason;
}

bool finishAndPublishPackage (PackageArchivePublication publication, juce::String& error)
{
    auto& p = publication;
    const auto clock = [] { return exportClockMs(); };
    const auto& callbacks = p.callbacks;
    const auto isCanceled = [&callbacks] { return callbacks.wasCanceled(); };
    const auto stage = [&callbacks] (const juce::String& text) { callbacks.showStage (text); };
    const auto phase = [&callbacks] (const juce::String& name, double since, const juce::String& detail)
    { callbacks.endPhase (name, since, detail); };
    const auto canceled = [&]
    {
        p.temporaryPackage.deleteFile();
        error = p.cancelText;
        return false;
    };
    const auto mediaBytes = juce::String (p.media.totalBytes);

    // A text the media step has set itself, such as its cancel text, is kept; only an empty
    // `error` is filled from the writer.
    if (p.includeMedia
        && ! addPackageMediaEntries (p.writer, p.media.records, p.checksumEntries, isCanceled, p.cancelText, error))
    {
        if (error.isEmpty())
            error = zipWriterFailureText (p.writer, p.temporaryPackage, p.destination);
        return false;
    }
    const int storedMedia = p.includeMedia ? p.media.copied : 0;
    phase ("manifest_build", p.manifestStartMs,
           "payloads=" + juce::String ((int) p.checksumEntries.size()) + p.countsDetail
               + " media=" + juce::String (storedMedia) + " bytes=" + mediaBytes);

    const auto checksumStart = clock();
    // Counted before the entries are moved into buildChecksumManifest, which leaves the vector
    // unusable for the later detail text.
    const auto payloadCount = (int) p.checksumEntries.size();
    const auto checksums = buildChecksumManifest (std::move (p.checksumEntries), isCanceled);
    // A cancelled build returns an empty text too, so this test must precede the isEmpty() one or
    // a cancel would be reported as an integrity error.
    if (isCanceled())
        return canceled();
    if (checksums.isEmpty())
    {
        error = "Package integrity manifest could not be computed (unsafe entry path?)";
        return false;
    }
    // Goes straight to the writer and not into the hashed entries, since a manifest cannot hold
    // its own digest.
    if (! p.writer.addEntry (checksumManifestEntryPath, { checksums.toRawUTF8(), checksums.getNumBytesAsUTF8() },
                             ZipArchiveWriter::Compression::deflate))
    {
        error = zipWriterFailureText (p.writer, p.temporaryPackage, p.destination);
        return false;
    }
    phase ("checksum_manifest", checksumStart, "payloads=" + juce::String (payloadCount) + " bytes=" + mediaBytes);

    stage (p.includeMedia ? "Writing package (this can take a while for large media)..." : "Writing package...");
    if (isCanceled())
        return canceled();
    const auto zipStart = clock();
    // Clears whatever already lies at the temporary path before finish() writes there.
    p.temporaryPackage.deleteFile();
    if (callbacks.progress != nullptr)
        p.writer.setProgressCallback ([target = callbacks.progress] (double fraction) { target->store (fraction); });
    p.writer.setCancelCallback (isCanceled);
    if (! p.writer.finish())
    {
        if (p.writer.wasCanceled() || isCanceled())
            return canceled();
        p.temporaryPackage.deleteFile();
        error = zipWriterFailureText (p.writer, p.temporaryPackage, p.destination);
        // The log keeps the writer's raw reason with the temporary path, while `error` names the
        // destination.
        juce::Logger::writeToLog (p.logPrefix + ": " + p.writer.getError());
        return false;
    }
    phase ("zip_write", zipStart,
           "tmpBytes=" + juce::String (p.temporaryPackage.getSize()) + " mediaBytes=" + mediaBytes
               + " mediaCompression=deflate6");
    if (isCanceled())
        return canceled();

    stage ("Verifying package integrity...");
    const auto verifyStart = clock();
    // Progress is passed as null because verification would set the caller's finished bar back to
    // 0.
    const auto verification = verifyPackageChecksums (p.temporaryPackage, nullptr, isCanceled, p.readEntries);
    if (verification.canceled || isCanceled())
        return canceled();
    // A package without a manifest fails here as well, as one was just added.
    if (verification.status != ChecksumVerification::Status::Verified)
    {
        p.temporaryPackage.deleteFile();
        error = "Package integrity verification failed after export: " + verification.message;
        return false;
    }
    phase ("integrity_verify", verifyStart, "checked=" + juce::String (verification.checkedCount));

    stage ("Publishing package...");
    const auto publishStart = clock();
    if (! publishPackageFile (p.temporaryPackage, p.destination, error, isCanceled, p.cancelText))
        return false;
    phase ("final_publish", publishStart, "destBytes=" + juce::String (p.destination.getSize()));
    stage ("Export complete");
    phase ("total", p.exportStartMs,
           "ok=1 includeMedia=" + juce::String (p.includeMedia ? 1 : 0) + p.countsDetail
               + " media=" + juce::String (storedMedia) + " bytes=" + mediaBytes);
    return true;
}

} // namespace tarvelo
