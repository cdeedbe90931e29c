#pragma once

#include "settings/AppUpdateCheck.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/LambdaTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tarvelo
{

// The main controller's side of the About page, each callback guarded by it
// (once it is gone they do nothing and answer 0).
struct AboutUpdateAccess
{
    // Starts one check that calls the given callback with its result.
    std::function<void (update::AppUpdateService::ResultCallback)> checkForUpdates;
    // Opens a link in the browser (only safe ones, never through a shell).
    std::function<void (const juce::String&)> openUpdatePage;
    // Whole seconds until a check may start; 0 now.
    std::function<int()> secondsUntilCheckAllowed;
};

// The "About" page of the application settings: what the program is, its
// version, what it needs to run, and the manual update check with its
// 12-second cooldown and the buttons that open the download page and the
// release notes of a newer release. Owned by the settings window.
class AboutPage final : public juce::Component
{
public:
    explicit AboutPage (AboutUpdateAccess access);
    ~AboutPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void startUpdateCheck();
    void applyUpdateResult (const update::AppUpdateCheckResult& result);
    void refreshCheckButton();
    void openLink (const juce::String& link);

    static constexpr const char* checkText = "Check for Updates...";
    static constexpr const char* checkingText = "Checking for updates...";
    // Until a check has answered, nothing is claimed about updates.
    static constexpr const char* notCheckedText = "Not checked for updates yet.";

    // For tests.
    juce::Button& getCheckButton() noexcept { return checkButton; }
    juce::Button& getDownloadButton() noexcept { return downloadButton; }
    juce::Button& getReleaseNotesButton() noexcept { return releaseNotesButton; }
    const juce::Label& getStatusLabel() const noexcept { return statusLabel; }
    const juce::Label& getStatusDetailLabel() const noexcept { return statusDetailLabel; }
    const juce::Label& getVersionLabel() const noexcept { return versionLabel; }
    const juce::Label& getCell (int row, int column) const { return cells[(size_t) (row * 3 + column)]; }

private:
    void layoutRequirementsTable (juce::Rectangle<int> table);

    juce::Label titleLabel, descriptionLabel, formatsLabel, versionHeading, versionLabel, platformLabel, buildLabel,
        requirementsHeading, updateHeading, updateHint, statusLabel, statusDetailLabel;
    FooterButton checkButton { FooterButton::secondary, checkText };
    FooterButton downloadButton { FooterButton::secondary, "Open Download Page" };
    FooterButton releaseNotesButton { FooterButton::secondary, "Release Notes" };
    AboutUpdateAccess access;
    update::UpdateCheckPresentation presentation;
    LambdaTimer refreshTimer;
    std::array<juce::Label, 21> cells;
    std::array<juce::Rectangle<int>, 7> rowBounds;
    int separatorX1 = 0, separatorX2 = 0;
    juce::Rectangle<int> productCard, logoArea, divider, tableArea, updateCard;
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AboutPage)
};

} // namespace tarvelo
