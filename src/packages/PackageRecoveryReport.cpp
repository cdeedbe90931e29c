/*
 * Turns the counts and file lists of a start-up sweep into operator texts. Each block tests one
 * kind of outcome and may add a sentence to the status line, a paragraph to the dialog, or both.
 * The blocks run in a fixed order, which decides both the order of the texts and the dialog's
 * title, since the first paragraph added sets it.
 */
#include "packages/PackageRecoveryReport.h"

namespace tarvelo
{

namespace
{
juce::String emDash() { return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")); }

void appendSentence (juce::String& text, const juce::String& sentence)
{
    if (text.isNotEmpty())
        text << " ";
    text << sentence;
}

// Later paragraphs keep the first title and only extend the body. With one Set import recovered
// and another needing a retry, the dialog is titled "Interrupted Set import recovered" and holds
// both paragraphs, a blank line between them.
void appendParagraph (PackageRecoveryReport& report, const juce::String& title, const juce::String& paragraph)
{
    if (! report.showDialog)
    {
        report.showDialog = true;
        report.dialogTitle = title;
    }
    if (report.dialogBody.isNotEmpty())
        report.dialogBody << "\n\n";
    report.dialogBody << paragraph;
}
} // namespace

PackageRecoveryReport composePackageRecoveryReport (const PackageRecoverySweepResult& r)
{
    PackageRecoveryReport report;
    // That sweep examined nothing, so there is no count or file to tell of.
    if (r.anotherInstanceOwnsSweep)
        return report;
    auto& status = report.statusMessage;

    if (r.setImportsRecovered > 0)
    {
        appendSentence (status, "Finished recovering " + juce::String (r.setImportsRecovered)
                                    + (r.setImportsRecovered == 1 ? " interrupted Set import." : " interrupted Set imports."));
        // A recovery that had no file to restore or remove leaves the notes empty; the status
        // sentence then stands without a dialog.
        if (! r.recoveryNotes.isEmpty())
            appendParagraph (report, "Interrupted Set import recovered",
                             "Tarvelo was interrupted while importing a Set package and has finished cleaning up safely.\n\n"
                             "These files were restored or removed:\n\n"
                                 + r.recoveryNotes.joinIntoString ("\n") + "\n\nNo other file was changed.");
    }
    if (r.setImportsNeedingRetry > 0 && ! r.retryFiles.isEmpty())
    {
        appendSentence (status, "An interrupted Set import could not be fully cleaned up; Tarvelo will try again at the next start.");
        appendParagraph (report, "Unfinished Set import",
                         "Tarvelo was interrupted while importing a Set package and could not finish cleaning up. "
                         "These files are still on disk and have been kept:\n\n"
                             + r.retryFiles.joinIntoString ("\n")
                             + "\n\nOne of them may be your previous version of the Set, saved under a temporary name -- "
                               "check before you remove anything. Tarvelo will try again at the next start.");
    }
    // These two sentences carry no number and read the same for one operation as for several. No
    // dialog goes with them, because nothing was touched.
    if (r.setImportsOwnedByLivePeer > 0)
        appendSentence (status, "A Set import owned by another running copy of Tarvelo was left alone.");
    if (r.operationsOwnedByLivePeer > 0)
        appendSentence (status, "A package operation owned by another running copy of Tarvelo was left alone.");
    if (r.setImportsRefusedUnsafe > 0)
        appendSentence (status, "A record of an unfinished Set import could not be verified. Nothing was changed and it was kept for inspection.");
    if (r.interruptedSetImportsReported > 0 && ! r.reportedFiles.isEmpty())
    {
        const auto n = r.reportedFiles.size();
        appendSentence (status, "An earlier Set import did not finish. " + juce::String (n)
                                    + (n == 1 ? " file was" : " files were") + " left in place " + emDash()
                                    + " nothing was changed.");
        appendParagraph (report, "Unfinished Set import",
                         "Tarvelo was interrupted while importing a Set package.\n\n"
                         "These files were left on disk. Tarvelo has not moved, restored, deleted or changed any of them:\n\n"
                             + r.reportedFiles.joinIntoString ("\n")
                             + "\n\nOne of them may be your previous version of the Set, saved under a temporary name "
                             + emDash()
                             + " check before you remove anything. This message appears at every start until these files are gone.");
    }
    if (r.safetyCopiesKept > 0)
    {
        appendSentence (status, "An unfinished package operation left safety copies of your files; they were kept.");
        appendParagraph (report, "Safety copies kept",
                         "Tarvelo was interrupted during a package operation. These safety copies were kept and "
                         "nothing was done to them:\n\n"
                             + r.keptSafetyCopies.joinIntoString ("\n")
                             + "\n\nCheck them before you remove anything. This message appears at every start until these files are gone.");
    }

    // A dialog paragraph only; the status sentence for cleaned paths follows from the counts
    // below.
    if (! r.removedFiles.isEmpty())
        appendParagraph (report, "Unfinished package operation cleaned up",
                         "Tarvelo was interrupted during a package operation. These unfinished files it had "
                         "begun to write were removed:\n\n"
                             + r.removedFiles.joinIntoString ("\n") + "\n\nNo other file was changed.");

    // The counts and the list above can differ: a temporary path that was already gone counts as
    // cleaned but is not among the removed files, so this sentence can appear without a dialog.
    // The last case speaks only when nothing else did: with unfinished at 1, cleaned and skipped
    // at 0 and an empty status, it says there was nothing left to clean up.
    if (r.cleaned >= 1 && r.skipped == 0)
        appendSentence (status, "Cleaned up unfinished package operation.");
    else if (r.cleaned == 0 && r.skipped >= 1)
        appendSentence (status, "Found unfinished package operation; skipped unsafe cleanup.");
    else if (r.cleaned >= 1 && r.skipped >= 1)
        appendSentence (status, "Cleaned up unfinished package operation; some unsafe paths skipped.");
    else if (r.unfinished >= 1 && status.isEmpty())
        appendSentence (status, "Found an unfinished package operation; there was nothing left to clean up.");

    // This sentence joins a dialog that is already open but does not open one by itself.
    if (r.unusableRecordsKept > 0)
    {
        const juce::String sentence ("A record of an unfinished Set import could not be validated and was left for inspection.");
        appendSentence (status, sentence);
        if (report.showDialog)
            report.dialogBody << "\n\n" << sentence;
    }
    // Read last, after each block has had its chance to add a sentence.
    report.hasStatus = status.isNotEmpty();
    return report;
}

} // namespace tarvelo
