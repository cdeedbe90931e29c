// Usage:
//   tarvelo_package_sweep_helper <application-data root>
// Runs the program's start-up step for the package operation journal over
// that root, as another instance starting there does: the journal opens on
// its "package-operations" folder and, unless a backup restore is pending,
// the recovery sweep runs under its inter-process lock. Every line the step
// logs goes to standard output, then the operator's report as
// "status: ...", "dialog: <title>" and the dialog's text.
// Exit codes: 0 the sweep ran, 1 it was skipped, 2 usage.
#include "app/packages/PackageJournalStartup.h"
#include "packages/PackageOperationJournal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
class StandardOutputLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override { std::cout << message << std::endl; }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const juce::ScopedJuceInitialiser_GUI gui;
    StandardOutputLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    tarvelo::PackageOperationJournal journal;
    juce::Component owner;
    bool reported = false;
    const bool swept = tarvelo::initialisePackageOperationJournalAtStartup (
        journal, juce::File (juce::CharPointer_UTF8 (argv[1])), owner,
        [&reported] (const tarvelo::PackageRecoveryReport& report)
        {
            reported = true;
            std::cout << "status: " << report.statusMessage << std::endl;
            if (report.showDialog)
                std::cout << "dialog: " << report.dialogTitle << "\n" << report.dialogBody << std::endl;
        });
    // The report is posted to the message loop: it runs before a message
    // posted after it.
    bool drained = false;
    juce::MessageManager::callAsync ([&drained] { drained = true; });
    while (! drained)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    if (! reported)
        std::cout << "status: (nothing to report)" << std::endl;
    juce::Logger::setCurrentLogger (nullptr);
    return swept ? 0 : 1;
}
