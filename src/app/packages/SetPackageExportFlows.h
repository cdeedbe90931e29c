#pragma once

#include "app/packages/PackageOperationFrame.h"
#include "app/support/MessageBoxes.h"
#include "platform/FileChoosers.h"
#include "sets/SetHistoryLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class SetModel;
class SetSession;

// "Export set...": the open Set, as saved on disk, written into a Set
// package (".tarvelopkg"), with or without the audio its cue pads play. The
// unsaved-changes question ("Save & Export", "Export Anyway"), the choice
// of "Metadata Only" or "Include Media Files", the save chooser, then the
// job on the package worker inside the package operation frame (journal
// "set_export" naming its temporaries first, the badge with its Cancel, the
// busy flag that holds auto-save off) and the completion: the history event
// "set.exported", the status and the closing dialog.
//
// Owned by the main component; the toolbar's File menu, the title bar's
// menu, the Sets list's row menu and the Set Settings window all call
// exportSetPackage. Message thread, except the job.
class SetPackageExportFlows final
{
public:
    struct Services
    {
        PackageOperationFrame& frame;
        PackageWorker& packageWorker;
        PackageOperationJournal& journal;
        SetModel& setModel;
        SetSession& setSession;
        SetHistoryLog& setHistory;
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        // The application-data "staging" root: each export's snapshot folder
        // lies in it.
        juce::File stagingRoot;
    };

    struct Callbacks
    {
        // The component questions centre on; optional.
        std::function<juce::Component*()> dialogParent;
        // Hears each stage text on the package worker before it is posted;
        // optional (tests hold the job at a stage until they act).
        std::function<void (const juce::String&)> onJobStage;
    };

    SetPackageExportFlows (Services services, Callbacks callbacks);

    // The entry: refuses without an open Set file, asks about unsaved
    // changes, then the mode, then the file.
    void exportSetPackage();

    // The steps after the questions, for the entry and for tests.
    void chooseExportFile (bool includeMedia);
    void startExport (const juce::File& chosenFile, bool includeMedia);

    static constexpr const char* noSetText = "Open or save a set before exporting.";
    static constexpr const char* canceledText = "Set package export canceled";
    static constexpr const char* cancelingText = "Canceling Set Package export...";

private:
    void askExportMode();
    juce::Component* dialogParent() const;

    Services services;
    Callbacks callbacks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetPackageExportFlows)
};

// A chosen package name with an extension other than ".tarvelopkg" or
// ".tarveloset" gets ".tarvelopkg" in its place.
juce::File withSetPackageExtension (const juce::File& chosen);

} // namespace tarvelo
