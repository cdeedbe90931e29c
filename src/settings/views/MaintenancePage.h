#pragma once

#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace tarvelo
{

// What the "Tools" page may do, filled by the main controller when the
// settings window opens (each callback already guarded by it). A callback
// left empty leaves its button disabled.
struct MaintenanceAccess
{
    std::function<void()> openSetHistory;
    std::function<void()> openRecentlyDeletedSets;
    std::function<void()> openStorageCleanup;
    std::function<void()> openMissingMediaRepair;
    std::function<void()> exportDiagnostics;
    std::function<void()> openDiagnosticsFolder;
    // One line on recent loudness faults; empty for none.
    std::function<juce::String()> loudnessFaultSummary;
};

// The "Tools" page of the application settings: the maintenance windows
// (Set history, recently deleted Sets, storage cleanup, missing media), the
// diagnostics export and folder, and a line on loudness faults when there
// were any. Owned by the settings window.
class MaintenancePage final : public juce::Component
{
public:
    explicit MaintenancePage (MaintenanceAccess access);
    ~MaintenancePage() override;

    void resized() override;

    static constexpr const char* descriptionText =
        "Review Set history, restore deleted Sets, clean unused imported media, repair missing file paths, "
        "or export support diagnostics.";

    // For tests: the six buttons in page order.
    FooterButton& getButton (int index) noexcept { return *buttons[(size_t) juce::jlimit (0, 5, index)]; }
    const juce::Label& getLoudnessFaultLabel() const noexcept { return loudnessFaultLabel; }

private:
    void configureButton (FooterButton& button, const juce::String& text, const std::function<void()>& callback);

    MaintenanceAccess access;
    juce::Label titleLabel, headingLabel, descriptionLabel, loudnessFaultLabel;
    juce::String loudnessFaultText;
    FooterButton setHistoryButton { FooterButton::secondary, {} };
    FooterButton deletedSetsButton { FooterButton::secondary, {} };
    FooterButton storageCleanupButton { FooterButton::secondary, {} };
    FooterButton missingMediaButton { FooterButton::secondary, {} };
    FooterButton exportDiagnosticsButton { FooterButton::primary, {} };
    FooterButton diagnosticsFolderButton { FooterButton::secondary, {} };
    std::array<FooterButton*, 6> buttons { &setHistoryButton, &deletedSetsButton, &storageCleanupButton,
                                           &missingMediaButton, &exportDiagnosticsButton, &diagnosticsFolderButton };
};

} // namespace tarvelo
