#pragma once

#include "packages/PackageRecoveryReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{
class PackageOperationJournal;

// The package journal's start at program start: the journal opens on the
// "package-operations" folder of the application-data root with "staging"
// there as its safe cleanup root; then, unless a backup restore is pending
// (its staging must stay as it is until the restore is applied), the
// start-up sweep settles what a crash left and its report, when there is
// something to tell, reaches `show` from the message loop while `owner`
// still exists. Returns whether the sweep ran.
//
// Message thread, in the main component's constructor, before anything
// else of this process can touch a record or the staging folder.
bool initialisePackageOperationJournalAtStartup (PackageOperationJournal& journal, const juce::File& appDataRoot,
                                                 juce::Component& owner,
                                                 std::function<void (const PackageRecoveryReport&)> show);

} // namespace tarvelo
