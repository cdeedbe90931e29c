#include "BackupProcessSteps.h"

#include "SettingsScreenTargets.h"

namespace tarvelo::test
{

bool startBackupFromTheBackupTab (ProgramUnderTest& program, juce::Rectangle<int> mainWindow,
                                  const juce::String& screenshotName)
{
    const auto isSettingsWindow = [] (const TopLevelWindow& w) { return w.name == "Application Settings"; };
    if (! program.click (settingsButtonOnScreen (mainWindow)) || ! program.waitForWindow (isSettingsWindow).has_value())
        return false;
    bool shot = screenshotName.isEmpty();
    return pollProgramUntil ([&]
    {
        if (program.log().contains ("[status] Creating backup package..."))
            return true;
        if (const auto settings = program.findWindow (isSettingsWindow))
        {
            const juce::Point<int> origin (settings->x, settings->y);
            program.click (origin + settingsTabRow ("Backup"));
            if (! shot)
            {
                juce::Thread::sleep (300);
                program.screenshot (screenshotName);
                shot = true;
            }
            program.click (origin + backupCreateButton());
        }
        return false;
    });
}

} // namespace tarvelo::test
