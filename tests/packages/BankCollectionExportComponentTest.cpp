// The Bank Collection window: its summary follows the ticks (the Bank word
// the number of rows, the cue pad word the pad total), "Export" only with a
// tick, and hands on the ticked Banks in row order with the name as typed.
// The painted window goes to the build folder for a reviewer.
#include "packages/views/BankCollectionExportComponent.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (BankCollectionExportComponentTest, TheSummaryFollowsTheTicksAndExportNeedsOne)
{
    ASSERT_TRUE (test::ensureGuiSession());
    struct Case
    {
        const char* why;
        std::vector<BankCollectionExportComponent::BankRow> rows;
        std::vector<int> untick;
        const char* summary;
        bool exportEnabled;
    };
    const Case cases[] = {
        { "one row ticked", { { "Jingles", 0, 1 } }, {}, "1 of 1 Bank selected  \xc2\xb7  1 cue pad", true },
        { "two rows, one ticked", { { "Jingles", 0, 3 }, { "Beds", 1, 2 } }, { 1 }, "1 of 2 Banks selected  \xc2\xb7  3 cue pads",
          true },
        { "none ticked", { { "Jingles", 0, 3 }, { "Beds", 1, 0 } }, { 0, 1 }, "Select at least one Bank to export.", false },
        { "no pads", { { "Empty", 4, 0 } }, {}, "1 of 1 Bank selected  \xc2\xb7  0 cue pads", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        BankCollectionExportComponent view;
        EXPECT_EQ (view.getWidth(), 560);
        EXPECT_EQ (view.getHeight(), 480);
        view.setBanks (c.rows, "Morning");
        for (int row : c.untick)
            view.toggleRow (row);
        EXPECT_EQ (view.getSummaryText(), juce::String (juce::CharPointer_UTF8 (c.summary)));
        EXPECT_EQ (view.getExportButton().isEnabled(), c.exportEnabled);
        EXPECT_EQ (view.getNameField().getText(), "Morning collection");
    }

    BankCollectionExportComponent view;
    view.setBanks ({ { "Jingles", 0, 3 }, { "Beds", 1, 2 }, { "Spare", 2, 0 } }, "Morning");
    view.toggleRow (2);
    view.getNameField().setText (" My Pack ");
    view.getIncludeMediaToggle().setToggleState (false, juce::dontSendNotification);
    std::vector<int> chosen;
    bool media = true;
    juce::String name;
    view.onExport = [&] (std::vector<int> indices, bool includeMedia, juce::String collectionName)
    {
        chosen = indices;
        media = includeMedia;
        name = collectionName;
    };
    view.getExportButton().triggerClick();
    test::runMessageLoopUntil ([&] { return ! chosen.empty(); }, 5000);
    EXPECT_EQ (chosen, (std::vector<int> { 0, 1 }));
    EXPECT_FALSE (media);
    EXPECT_EQ (name, " My Pack ");
    const auto image = test::paintComponent (view, juce::Colours::black);
    juce::PNGImageFormat png;
    const auto file = test::artifactDir ("packages").getChildFile ("bank-collection-export.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out));

    view.clearSelection();
    EXPECT_FALSE (view.getExportButton().isEnabled());
    view.selectAll();
    EXPECT_TRUE (view.isTicked (2));
}
