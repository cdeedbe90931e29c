// The Recently Deleted Sets view: its count, details and Restore button
// follow the rows and whether each file is still on disk; pictures per
// theme for a reviewer. A restore from the window as the program opens it
// (SetFileFlows) is tested with the Set files flows (tests/app).
#include "SetsTestSupport.h"

#include "sets/views/RecentlyDeletedSetsComponent.h"
#include "support/TestEnvironment.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using DeletedRow = SetsRegistry::Entry;

class RecentlyDeletedSetsComponentTest : public test::UiTest
{
protected:
    test::TempDir dir;
    juce::File present = dir.file ("sets/Morning Show.tarvelo");
    juce::File missing = dir.file ("moved/Jingles.tarvelo");
    std::unique_ptr<RecentlyDeletedSetsComponent> view; // made once the GUI session is up
    juce::StringArray restores;

    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE (present.create());
        view = std::make_unique<RecentlyDeletedSetsComponent>();
        view->onRestore = [this] (const juce::String& id, const juce::File& f) { restores.add (id + " " + f.getFileName()); };
    }

    void TearDown() override
    {
        view.reset();
        UiTest::TearDown();
    }

    std::vector<DeletedRow> twoRows() const
    {
        DeletedRow a;
        a.stableSetId = "id-morning";
        a.file = present;
        a.displayName = "Morning Show";
        a.deletedAt = "2025-05-02T09:14:03.120+02:00";
        a.lastOpenedAt = "2025-05-01T18:40:11.000+02:00";
        DeletedRow b = a;
        b.stableSetId = "id-jingles";
        b.file = missing;
        b.displayName = "Jingles";
        b.deletedAt = "2025-04-20T11:00:00.000+02:00";
        b.lastOpenedAt = {};
        return { a, b };
    }

    void select (int row) { view->getList().selectRow (row); }
};

TEST_F (RecentlyDeletedSetsComponentTest, CountDetailsAndRestoreFollowTheSelectionAndTheFile)
{
    EXPECT_EQ (view->getWidth(), 760);
    EXPECT_EQ (view->getHeight(), 460);
    EXPECT_EQ (view->getList().getRowHeight(), 22);

    // Empty: "0 deleted Sets", the hint, nothing to restore.
    EXPECT_EQ (view->getCountText(), "0 deleted Sets");
    EXPECT_EQ (view->getDetailsText(), RecentlyDeletedSetsComponent::noSelectionText);
    EXPECT_FALSE (view->getRestoreButton().isEnabled());

    view->setRows ({ twoRows()[0] });
    EXPECT_EQ (view->getCountText(), "1 deleted Set");
    view->setRows (twoRows());
    EXPECT_EQ (view->getCountText(), "2 deleted Sets");
    EXPECT_FALSE (view->getRestoreButton().isEnabled());

    select (0);
    EXPECT_EQ (view->getDetailsText(), "File path: " + present.getFullPathName() + "\nStable ID: id-morning");
    EXPECT_TRUE (view->getRestoreButton().isEnabled());

    select (1);
    EXPECT_EQ (view->getDetailsText(), "File path: " + missing.getFullPathName() + "\n"
                                           + RecentlyDeletedSetsComponent::fileMissingText);
    EXPECT_FALSE (view->getRestoreButton().isEnabled());
    view->restoreSelected(); // the click handler checks the file too
    EXPECT_TRUE (restores.isEmpty());

    select (0);
    view->getRestoreButton().triggerClick();
    test::runMessageLoopUntil ([this] { return ! restores.isEmpty(); }, 10000);
    EXPECT_EQ (restores, juce::StringArray ({ "id-morning Morning Show.tarvelo" }));

    // The file goes away while selected: the next look disables Restore.
    ASSERT_TRUE (present.deleteFile());
    select (1);
    select (0);
    EXPECT_FALSE (view->getRestoreButton().isEnabled());
    view->restoreSelected();
    EXPECT_EQ (restores.size(), 1);
}

TEST_F (RecentlyDeletedSetsComponentTest, CloseEndsItsDialogWindow)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Recently Deleted Sets";
    options.content.setOwned (view.release());
    auto* content = dynamic_cast<RecentlyDeletedSetsComponent*> (options.content.get());
    ASSERT_NE (content, nullptr);
    juce::Component::SafePointer<juce::DialogWindow> window (options.launchAsync());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return window != nullptr && window->isShowing(); }, 60000));

    content->getCloseButton().triggerClick();
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return window == nullptr; }, 60000));
}

TEST_F (RecentlyDeletedSetsComponentTest, PaintsInEveryTheme)
{
    for (const auto* theme : builtInThemes())
    {
        useTheme (*theme);
        const auto name = theme->id.toStdString();
        view = std::make_unique<RecentlyDeletedSetsComponent>();
        view->setRows (twoRows());
        select (1); // the missing one: the missing-file details, Restore disabled
        const auto image = test::paintComponent (*view, theme->dialogBackground);
        test::savePicture (image, "sets", "recently-deleted-" + shortName (*theme));

        const auto& t = currentTheme();
        const auto listTop = view->getList().getY() + 1;
        // The selected second row is tinted with the accent, the first is not.
        const auto selectedPixel = image.getPixelAt (view->getList().getX() + 4, listTop + 22 + 11);
        EXPECT_TRUE (test::coloursClose (selectedPixel, test::composited (t.dialogBackground, t.accent.withAlpha (0.18f)), 4))
            << name;
        // "File missing" in the accent colour, "OK" in the secondary text colour.
        const juce::Rectangle<int> statusOk (view->getList().getX() + 560, listTop, 90, 22);
        const juce::Rectangle<int> statusMissing = statusOk.translated (0, 22);
        EXPECT_GT (test::countPixelsNear (image, t.accent, 40, statusMissing), 10) << name;
        EXPECT_GT (test::countPixelsNear (image, t.textSecondary, 40, statusOk), 5) << name;
        EXPECT_EQ (test::countPixelsNear (image, t.accent, 20, statusOk), 0) << name;
        // The details explain the missing file.
        EXPECT_GT (test::countPixelsNear (image, t.textMuted, 60, view->getDetailsBounds()), 20) << name;
        EXPECT_FALSE (view->getRestoreButton().isEnabled()) << name;
    }

    // Singular count and the hint, in the dark theme.
    useTheme (builtInDarkTheme());
    view = std::make_unique<RecentlyDeletedSetsComponent>();
    view->setRows ({ twoRows()[0] });
    test::savePicture (test::paintComponent (*view, currentTheme().dialogBackground), "sets",
                       "recently-deleted-one-unselected");
    EXPECT_EQ (view->getCountText(), "1 deleted Set");
}

} // namespace
} // namespace tarvelo
