/*
 * Grades a staged import for the commit and deletes the files it owns. The grading looks at the
 * recorded facts first and reads the audio file again only for a large deferred MP3 that lacks
 * them. Both discards end in removeStagedImportFiles, which touches nothing unless the record owns
 * its files.
 */
#include "library/StagedImport.h"

#include "audio/decode/Mp3LengthProbe.h"
#include "library/MediaLibrary.h"

namespace tarvelo
{

bool StagedImport::hasReadyFacts() const
{
    // lufs starts at -200, so the -199 limit refuses a loudness that was never filled in even when
    // its flag is set. An implausible true peak replaces the loudness condition only.
    return ! overviewPayload.isEmpty() && ! seekerPayload.isEmpty() && ! detailPayload.isEmpty() && durationMs > 0
           && sampleRate > 0 && channels > 0 && frames > 0
           && ((loudnessVerified && lufs > -199.0f) || truePeakImplausible);
}

int StagedImport::commitReadiness() const
{
    if (hasReadyFacts())
        return ready;
    if (! deferredAnalysis || ! stagedFile.hasFileExtension ("mp3") || stagedFile.getSize() <= mp3WalkSizeLimit)
        return rejected;
    // A deferred record must be wholly unanalysed: a single payload or a duration without the rest
    // marks it half filled, and it is refused.
    if (durationMs != 0 || frames != 0 || loudnessVerified || ! overviewPayload.isEmpty() || ! seekerPayload.isEmpty()
        || ! detailPayload.isEmpty() || waveformFingerprint.isNotEmpty())
        return rejected;
    const auto walk = probeMp3ExactLength (stagedFile);
    // A recorded sample rate must equal the walk's; 0 means unknown and accepts any positive one.
    if (! walk.tooLarge || walk.frameCount < 1 || walk.sampleRate <= 0
        || (sampleRate > 0 && walk.sampleRate != sampleRate))
        return rejected;
    return deferredAccepted;
}

bool StagedImport::isCueReady() const
{
    // At 48000 Hz this needs 12000 frames.
    return ok && ! deferredAnalysis && hasReadyFacts() && (double) frames >= 0.25 * (double) sampleRate;
}

bool removeStagedImportFiles (const StagedImport& staged)
{
    if (! staged.ownsFiles)
        return false;
    // Only a folder the library made for one asset is ever deleted whole.
    if (staged.assetDirectory != juce::File() && staged.assetDirectory.isDirectory()
        && isManagedAssetFolderName (staged.assetDirectory.getFileName()))
    {
        // Cleared through the whole tree first, because Windows refuses to delete read-only files.
        staged.assetDirectory.setReadOnly (false, true);
        return staged.assetDirectory.deleteRecursively (false);
    }
    if (staged.stagedFile != juce::File() && staged.stagedFile.existsAsFile())
    {
        staged.stagedFile.setReadOnly (false);
        return staged.stagedFile.deleteFile();
    }
    return false;
}

bool StagedImport::discard()
{
    const bool deleted = removeStagedImportFiles (*this);
    // Cleared even when nothing was deleted, so the record no longer counts as staged.
    ok = false;
    return deleted;
}

void discardStagedImportIfAny (StagedImport* staged) noexcept
{
    if (staged == nullptr)
        return;
    // An exception leaving a noexcept function would end the process.
    try
    {
        staged->discard();
    }
    catch (...)
    {
    }
}

} // namespace tarvelo
