#include "SettingsScreenTargets.h"

#include "audio/cache/SampleCache.h"
#include "library/WatchedFolders.h"
#include "library/views/LibraryOptimisationView.h"
#include "packages/views/BackupExportView.h"
#include "settings/views/AudioSettingsPage.h"
#include "settings/views/ProcessingPresetsView.h"
#include "settings/views/SettingsView.h"
#include "ui/theme/TarveloLookAndFeel.h"

namespace tarvelo::test
{
namespace
{
// The settings window is 900 x 600; its pages fill what the tab list and
// the footer leave.
juce::Rectangle<int> settingsPageArea()
{
    return { SettingsView::tabColumnWidth, 0, 900 - SettingsView::tabColumnWidth, 600 - SettingsView::footerHeight };
}

// The centre of `child` of `page` (laid out in the page area) in the
// settings window.
juce::Point<int> centreInWindow (const juce::Component& page, const juce::Component& child)
{
    return settingsPageArea().getPosition() + page.getLocalArea (&child, child.getLocalBounds()).getCentre();
}

juce::Point<int> tabCentreInWindow (const juce::Component& page, HorizontalTabBar& bar, int index)
{
    const auto& rects = bar.getTabRects();
    if (! juce::isPositiveAndBelow (index, (int) rects.size()))
        return {};
    return settingsPageArea().getPosition() + page.getLocalArea (&bar, rects[(size_t) index]).getCentre();
}

// The program's look and feel, the default while a layout exists.
struct ProgramLookAndFeel
{
    const juce::ScopedJuceInitialiser_GUI gui;
    TarveloLookAndFeel lookAndFeel;
    ProgramLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ProgramLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};

// The Audio tab as the program builds it, with stand-ins for the device and
// routing pages (they do not move the tab bar or the Processing page).
struct AudioTabLayout
{
    ProgramLookAndFeel program;
    ProcessingPresetsView* presets = nullptr;
    std::unique_ptr<AudioSettingsPage> page;

    AudioTabLayout()
    {
        auto view = std::make_unique<ProcessingPresetsView> (1, nullptr);
        presets = view.get();
        page = std::make_unique<AudioSettingsPage> (std::make_unique<juce::Component>(), std::move (view),
                                                    std::make_unique<juce::Component>());
        page->setBounds (settingsPageArea().withZeroOrigin());
        page->showTab (2);
    }
};

// The Library tab as the program builds it, on its Database tab.
struct LibraryTabLayout
{
    ProgramLookAndFeel program;
    WatchedFolders watched;
    SampleCache cache;
    std::unique_ptr<LibraryOptimisationView> page;

    LibraryTabLayout()
    {
        page = std::make_unique<LibraryOptimisationView> (
            watched, cache, nullptr, juce::String(), "/uploads", false, 0, nullptr, nullptr, nullptr, [] {}, nullptr,
            nullptr, juce::String(), "/sets", nullptr, nullptr);
        page->setBounds (settingsPageArea().withZeroOrigin());
        page->showTab (LibraryOptimisationView::databaseTab);
    }
};
} // namespace

juce::Point<int> settingsButtonOnScreen (juce::Rectangle<int> mainWindow)
{
    // The title bar's buttons, 38 wide each from the right: close, maximise,
    // minimise, settings.
    return { mainWindow.getRight() - 4 * 38 + 19, mainWindow.getY() + 15 };
}

juce::Point<int> settingsTabRow (const juce::String& tab)
{
    const juce::StringArray tabs { "Audio", "Instance", "Appearance", "Keyboard", "MIDI", "Library", "Backup", "Tools", "About" };
    return { 80, juce::jmax (0, tabs.indexOf (tab)) * VerticalTabList::rowHeight + 17 };
}

juce::Point<int> audioSubTab (int index)
{
    AudioTabLayout layout;
    return tabCentreInWindow (*layout.page, layout.page->getTabBar(), index);
}

juce::Point<int> processingPresetButton (int preset)
{
    AudioTabLayout layout;
    return centreInWindow (*layout.page, layout.presets->getPresetButton (preset));
}

juce::Point<int> libraryPageTab (int index)
{
    LibraryTabLayout layout;
    return tabCentreInWindow (*layout.page, layout.page->getTabBar(), index);
}

juce::Point<int> libraryResetButton()
{
    LibraryTabLayout layout;
    return centreInWindow (*layout.page, layout.page->getResetButton());
}

juce::Point<int> libraryReanalyzeButton()
{
    LibraryTabLayout layout;
    return centreInWindow (*layout.page, layout.page->getReanalyzeButton());
}

juce::Point<int> backupCreateButton()
{
    // The Backup page as the program builds it, on its first tab.
    ProgramLookAndFeel program;
    BackupExportView page ({});
    page.setBounds (settingsPageArea().withZeroOrigin());
    return centreInWindow (page, page.getCreateButton());
}

juce::Point<int> backupPageTab (int index)
{
    ProgramLookAndFeel program;
    BackupExportView page ({});
    page.setBounds (settingsPageArea().withZeroOrigin());
    return tabCentreInWindow (page, page.getTabBar(), index);
}

juce::Point<int> backupImportButton()
{
    ProgramLookAndFeel program;
    BackupExportView page ({});
    page.setBounds (settingsPageArea().withZeroOrigin());
    page.selectTab (1);
    return centreInWindow (page, page.getImportButton());
}

} // namespace tarvelo::test
