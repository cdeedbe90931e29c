#pragma once

#include "ui/widgets/FooterButton.h"
#include "ui/widgets/LayoutHelpers.h"
#include "ui/widgets/TabBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarvelo
{

class SampleCache;
class WatchedFolders;

// The "Library" page of the settings window: where the program keeps its
// media (default Sets folder, uploads folder, media cache folder) with the
// maintenance actions that belong to them, in three tabs. The page owns no
// state beyond its widgets and reports every change through its callbacks;
// only a new media cache folder may go straight to the sample cache.
//
// Clearing the cache and measuring the cache and uploads folders run on a
// one-shot thread each; the new button texts come back to the message thread
// through a weak reference, so a page closed meanwhile gets nothing. The
// measuring callbacks are therefore called on that thread. The settings
// window owns the page. Message thread.
class LibraryOptimisationView final : public juce::Component, public juce::ChangeListener
{
public:
    using FolderCallback = std::function<void (const juce::String& folder)>;
    using ByteCounter = std::function<std::int64_t()>;

    LibraryOptimisationView (WatchedFolders& watchedFolders, SampleCache& sampleCache,
                             FolderCallback onCacheFolderChosen, const juce::String& uploadsFolder,
                             const juce::String& defaultUploadsFolder, bool deleteUploadsOnRemove,
                             std::int64_t uploadsBytes, FolderCallback onUploadsFolderChanged,
                             std::function<void (bool)> onDeleteUploadsOnRemoveChanged,
                             std::function<void()> onCleanUpUploads, std::function<void()> onResetLibrary,
                             std::function<void()> onReanalyzeMedia, ByteCounter computeUploadsBytes,
                             const juce::String& setsFolder, const juce::String& defaultSetsFolder,
                             FolderCallback onSetsFolderChanged, ByteCounter computeCacheBytes);
    ~LibraryOptimisationView() override;

    enum Tab : int { mediaStorageTab = 0, mediaOptimisationTab = 1, databaseTab = 2 };
    static constexpr int numOptimisationSteps = 5;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The tab bar's change: shows the tab with that index.
    void showTab (int index);
    int getCurrentTab() const noexcept { return currentTab; }
    juce::Rectangle<int> getOptimisationCardBounds() const noexcept { return optimisationCardBounds; }

    // "Clear storage (<size>)" with a size, else "Clear storage".
    void updateClearStorageButton (std::optional<std::int64_t> size);
    // Shows the controls of one tab (0, 1 or 2) or hides them.
    void setTabControlsVisible (int tab, bool visible);

    // Measures the cache and (with a counter) the uploads folder on a
    // one-shot thread; the storage button and the uploads size follow.
    void measureStorage() { runStorageJob (false, true, computeUploadsBytes != nullptr); }

    void showCacheChooser();
    void showUploadsChooser();
    void showSetsChooser();
    // The completions of the three folder choosers (empty: cancelled).
    void applyChosenCacheFolder (const juce::File& folder);
    void applyChosenUploadsFolder (const juce::File& folder);
    void applyChosenSetsFolder (const juce::File& folder);

    // The actions of the buttons.
    void clearStorage();
    void resetUploadsFolder();
    void resetSetsFolder();
    void cleanUpUploads();
    void reanalyzeMedia();
    void resetLibrary();

    // Measurements and clears of any page that have not yet posted their
    // result (for tests and shutdown checks).
    static int storageJobsRunning() noexcept { return jobsRunning.load(); }

    struct OptimisationStepRow
    {
        juce::ToggleButton toggle;
        juce::Label note;
    };

    // For tests and the settings window.
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    HorizontalTabBar& getTabBar() noexcept { return tabBar; }
    juce::TextEditor& getCacheField() noexcept { return cacheField; }
    juce::TextEditor& getUploadsField() noexcept { return uploadsField; }
    juce::TextEditor& getSetsField() noexcept { return setsField; }
    juce::Button& getCacheBrowseButton() noexcept { return cacheBrowseButton; }
    juce::Button& getClearStorageButton() noexcept { return clearStorageButton; }
    juce::Button& getUploadsBrowseButton() noexcept { return uploadsBrowseButton; }
    juce::Button& getUploadsResetButton() noexcept { return uploadsResetButton; }
    juce::Button& getSetsBrowseButton() noexcept { return setsBrowseButton; }
    juce::Button& getSetsResetButton() noexcept { return setsResetButton; }
    juce::ToggleButton& getDeleteOnRemoveToggle() noexcept { return deleteOnRemoveToggle; }
    juce::Button& getCleanUpButton() noexcept { return cleanUpButton; }
    juce::Button& getReanalyzeButton() noexcept { return reanalyzeButton; }
    juce::Button& getResetButton() noexcept { return resetButton; }
    OptimisationStepRow& getStepRow (int index) { return stepRows[(size_t) index]; }
    juce::ToggleButton& getOptionToggle (int index) { return optionToggles[(size_t) index]; }
    std::int64_t getUploadsBytes() const noexcept { return uploadsBytes; }

private:
    void layoutMediaStorageTab (juce::Rectangle<int> area);
    void layoutMediaOptimisationTab (juce::Rectangle<int> area);
    void layoutDatabaseTab (juce::Rectangle<int> area);
    void layoutFolderRow (juce::Rectangle<int>& area, juce::TextEditor& field, juce::Button& browse,
                          juce::Button& reset);
    static void layoutHint (juce::Rectangle<int>& area, form::AutoHeightLabel& hint);

    // Clears the cache first when asked, then measures what is asked on a
    // one-shot thread and posts the new button texts back.
    void runStorageJob (bool clearCacheFirst, bool measureCache, bool measureUploads);
    void applyMeasurements (std::uint64_t serial, std::optional<std::int64_t> cacheBytes,
                            std::optional<std::int64_t> measuredUploads);
    void openFolderChooser (const juce::String& title, const juce::File& start,
                            std::function<void (LibraryOptimisationView&, const juce::File&)> then);
    std::vector<juce::Component*> tabControls (int tab);

    WatchedFolders& watchedFolders;
    SampleCache& sampleCache;
    FolderCallback onCacheFolderChosen;
    juce::String defaultUploadsFolder;
    std::int64_t uploadsBytes = 0;
    FolderCallback onUploadsFolderChanged;
    std::function<void (bool)> onDeleteUploadsOnRemoveChanged;
    std::function<void()> onCleanUpUploads, onResetLibrary, onReanalyzeMedia;
    ByteCounter computeUploadsBytes;
    juce::String defaultSetsFolder;
    FolderCallback onSetsFolderChanged;
    ByteCounter computeCacheBytes;

    int currentTab = mediaStorageTab;
    juce::Rectangle<int> optimisationCardBounds;
    // Newest job started and newest applied: an older job finishing last
    // does not overwrite a newer size.
    std::uint64_t jobSerial = 0, appliedCacheSerial = 0, appliedUploadsSerial = 0;
    std::unique_ptr<juce::FileChooser> chooser;
    static inline std::atomic<int> jobsRunning { 0 };

    juce::Label titleLabel;
    HorizontalTabBar tabBar;
    juce::Label optimisationHeading;
    form::AutoHeightLabel optimisationHint;
    std::array<OptimisationStepRow, numOptimisationSteps> stepRows;
    juce::Label cacheHeading;
    juce::TextEditor cacheField;
    FooterButton cacheBrowseButton { FooterButton::secondary, "Browse..." };
    FooterButton clearStorageButton { FooterButton::secondary, "Clear storage" };
    form::AutoHeightLabel cacheHint;
    juce::Label uploadsHeading;
    juce::TextEditor uploadsField;
    FooterButton uploadsBrowseButton { FooterButton::secondary, "Browse..." };
    FooterButton uploadsResetButton { FooterButton::secondary, "Reset" };
    form::AutoHeightLabel uploadsHint;
    juce::Label setsHeading;
    juce::TextEditor setsField;
    FooterButton setsBrowseButton { FooterButton::secondary, "Browse..." };
    FooterButton setsResetButton { FooterButton::secondary, "Reset" };
    form::AutoHeightLabel setsHint;
    juce::ToggleButton deleteOnRemoveToggle;
    FooterButton cleanUpButton { FooterButton::primary, "Clean up uploads" };
    juce::Label reanalyzeHeading;
    form::AutoHeightLabel reanalyzeHint;
    FooterButton reanalyzeButton { FooterButton::secondary, "Re-analyze media files" };
    juce::Label resetHeading;
    form::AutoHeightLabel resetHint;
    FooterButton resetButton { FooterButton::primary, "Reset Library..." };
    std::array<juce::ToggleButton, 3> optionToggles;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryOptimisationView)
    JUCE_DECLARE_NON_COPYABLE (LibraryOptimisationView)
};

} // namespace tarvelo
