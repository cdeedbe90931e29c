/*
 * Opens the package journal under the application-data root, runs the recovery sweep and posts its
 * report to the message loop. A pending backup restore ends the start before the sweep.
 */
#include "app/packages/PackageJournalStartup.h"

#include "app/shell/PendingRestore.h"
#include "packages/PackageOperationJournal.h"

namespace tarvelo
{

bool initialisePackageOperationJournalAtStartup (PackageOperationJournal& journal, const juce::File& appDataRoot,
                                                 juce::Component& owner,
                                                 std::function<void (const PackageRecoveryReport&)> show)
{
    // All three folders are set ahead of the restore check, so the journal has them even when the
    // sweep is skipped.
    journal.initialise (appDataRoot.getChildFile ("package-operations"));
    journal.setSafeCleanupRoot (appDataRoot.getChildFile ("staging"));
    journal.setMediaCacheRoot (appDataRoot.getChildFile ("imported-media").getChildFile ("by-key"));
    if (app::isBackupRestorePending (appDataRoot))
    {
        juce::Logger::writeToLog ("PackageOperationJournal: a backup restore is pending; the startup recovery sweep is skipped");
        return false;
    }

    const auto report = composePackageRecoveryReport (journal.runStartupRecoverySweep (appDataRoot));
    if (report.hasStatus && show)
        juce::MessageManager::callAsync (
            [weakOwner = juce::Component::SafePointer<juce::Component> (&owner), show = std::move (show), report]
            {
                // A SafePointer reads null once its component is deleted, which can happen between
                // the post and this call.
                if (weakOwner != nullptr)
                    show (report);
            });
    return true;
}

} // namespace tarvelo
