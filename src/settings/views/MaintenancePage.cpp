/*
 * Fills the Tools page from a set of callbacks and lays it out as a column of texts above a grid
 * of buttons. The constructor asks for the loudness summary once and sets the fault label's
 * visibility from it; resized() reads that visibility to decide whether the line takes any room.
 * Clicks go straight to the callbacks.
 */
#include "settings/views/MaintenancePage.h"

#include "ui/theme/TextStyles.h"

#include <algorithm>

namespace tarvelo
{

MaintenancePage::MaintenancePage (MaintenanceAccess accessToUse) : access (std::move (accessToUse))
{
    titleLabel.setText ("Tools", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    headingLabel.setText ("Set and storage maintenance", juce::dontSendNotification);
    styleHeadingLabel (headingLabel);
    descriptionLabel.setText (descriptionText, juce::dontSendNotification);
    styleHintLabel (descriptionLabel);
    for (auto* label : { &titleLabel, &headingLabel, &descriptionLabel })
        addAndMakeVisible (label);

    if (access.loudnessFaultSummary)
        loudnessFaultText = access.loudnessFaultSummary();
    loudnessFaultLabel.setText (loudnessFaultText, juce::dontSendNotification);
    styleHintLabel (loudnessFaultLabel);
    addChildComponent (loudnessFaultLabel);
    loudnessFaultLabel.setVisible (loudnessFaultText.isNotEmpty());

    configureButton (setHistoryButton, "View Set History", access.openSetHistory);
    configureButton (deletedSetsButton, "Recently Deleted Sets", access.openRecentlyDeletedSets);
    configureButton (storageCleanupButton, "Storage Cleanup", access.openStorageCleanup);
    configureButton (missingMediaButton, "Repair Missing Media", access.openMissingMediaRepair);
    configureButton (exportDiagnosticsButton, "Export Diagnostics...", access.exportDiagnostics);
    configureButton (diagnosticsFolderButton, "Open Diagnostics Folder", access.openDiagnosticsFolder);
}

MaintenancePage::~MaintenancePage() = default;

void MaintenancePage::configureButton (FooterButton& button, const juce::String& text,
                                       const std::function<void()>& callback)
{
    button.setButtonText (text);
    button.setEnabled (callback != nullptr);
    // A copy: the callback may close the window and with it this page.
    button.onClick = [callback] {
        if (callback)
        {
            // The captured copy lives inside button.onClick and dies with the button. This one is
            // on the stack, so the function being run stays alive until keep() returns.
            const auto keep = callback;
            keep();
        }
    };
    addAndMakeVisible (button);
}

void MaintenancePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    // Takes no more than what is left, so a page that is too short ends in empty bounds: with 20
    // pixels left, take (32) gives 20 and the next call 0.
    const auto take = [&area] (int height) { return area.removeFromTop (std::min (height, std::max (0, area.getHeight()))); };
    titleLabel.setBounds (take (24));
    take (10);
    headingLabel.setBounds (take (18));
    take (6);
    descriptionLabel.setBounds (take (44));
    take (18);
    if (loudnessFaultLabel.isVisible())
    {
        loudnessFaultLabel.setBounds (take (20));
        take (12);
    }
    // Two columns with 8 pixels between them: a width of 508 gives 250 each, the second starting
    // 258 in. An odd width such as 509 leaves its last pixel unused.
    const int columnWidth = std::max (0, (area.getWidth() - 8) / 2);
    for (int row = 0; row < 3; ++row)
    {
        if (row > 0)
            take (8);
        const auto rowArea = take (32);
        buttons[(size_t) row * 2]->setBounds (rowArea.withWidth (columnWidth));
        buttons[(size_t) row * 2 + 1]->setBounds (rowArea.withX (rowArea.getX() + columnWidth + 8).withWidth (columnWidth));
    }
}

} // namespace tarvelo
