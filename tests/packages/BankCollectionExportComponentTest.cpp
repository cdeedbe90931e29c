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
    // The last number of a BankRow is its pad count, which the summary adds up over the ticked
    // rows. The untick list holds row positions, applied after all rows start ticked.
    struct Case
    {
        const char* why;
        std::vector<BankCollectionExportComponent::BankRow> rows;
        std::vector<int> untick;
        const char* summary;
        bool exportEnabled;
    };
    // In the second case row 1 is unticked, so 3 pads are counted out of 3 + 2, and the word is
    // "Banks" because there are 2 rows, though just 1 is selected. A Bank without pads can still
    // be exported.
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
        // The window has its size from construction, before any Banks are set.
        EXPECT_EQ (view.getWidth(), 560);
        EXPECT_EQ (view.getHeight(), 480);
        view.setBanks (c.rows, "Morning");
        for (int row : c.untick)
            view.toggleRow (row);
        // The expected text holds UTF-8 bytes beyond ASCII, so it has to be read through
        // CharPointer_UTF8 rather than as a plain C string.
        EXPECT_EQ (view.getSummaryText(), juce::String (juce::CharPointer_UTF8 (c.summary)));
        EXPECT_EQ (view.getExportButton().isEnabled(), c.exportEnabled);
        EXPECT_EQ (view.getNameField().getText(), "Morning collection");
    }

    BankCollectionExportComponent view;
    view.setBanks ({ { "Jingles", 0, 3 }, { "Beds", 1, 2 }, { "Spare", 2, 0 } }, "Morning");
    view.toggleRow (2);
    view.getNameField().setText (" My Pack ");
    // Changes the toggle without telling its listeners, so the export has to read the state at the
    // moment of the click.
    view.getIncludeMediaToggle().setToggleState (false, juce::dontSendNotification);
    std::vector<int> chosen;
    // Starts as the opposite of what is expected, so the check below fails if the callback does
    // not set it.
    bool media = true;
    juce::String name;
    view.onExport = [&] (std::vector<int> indices, bool includeMedia, juce::String collectionName)
    {
        chosen = indices;
        media = includeMedia;
        name = collectionName;
    };
    // triggerClick posts the click as a message instead of making it at once, so the message loop
    // has to run before the callback can fire. The wait ends as soon as indices arrive.
    view.getExportButton().triggerClick();
    test::runMessageLoopUntil ([&] { return ! chosen.empty(); }, 5000);
    EXPECT_EQ (chosen, (std::vector<int> { 0, 1 }));
    EXPECT_FALSE (media);
    // The spaces around the name come through, so whoever receives it has to trim it if that is
    // wanted.
    EXPECT_EQ (name, " My Pack ");
    const auto image = test::paintComponent (view, juce::Colours::black);
    juce::PNGImageFormat png;
    const auto file = test::artifactDir ("packages").getChildFile ("bank-collection-export.png");
    // FileOutputStream writes on from the end of an existing file, so an old picture has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out));

    view.clearSelection();
    EXPECT_FALSE (view.getExportButton().isEnabled());
    // Row 2 was unticked before the export, so finding it ticked shows that selectAll reaches
    // every row and not just those that were on.
    view.selectAll();
    EXPECT_TRUE (view.isTicked (2));
}

// The dialog's layout at its own size and at a wider one: every child where
// the layout puts it (14 free at every edge, the rows and gaps top to bottom,
// the footer's buttons at the right), the description as tall as its text,
// and each row's box, name and cue pad count where they are drawn. Both
// pictures go to the build folder.
TEST (BankCollectionExportComponentTest, LayoutPlacesEveryPartAtItsOffsets)
{
    ASSERT_TRUE (test::ensureGuiSession());
    for (const auto width : { 560, 760 })
    {
        SCOPED_TRACE (width);
        BankCollectionExportComponent view;
        view.setBanks ({ { "Jingles", 0, 3 }, { "A Bank whose name is far too long to fit in its column at all", 1, 1 },
                         { "Beds", 2, 0 } },
                       "Morning");
        // At 560 this changes nothing, and JUCE calls resized() only when the size changes, so the
        // layout must already be right after setBanks. At 760 it has to follow the new size.
        view.setSize (width, 480);

        const int inner = width - 28;
        // Casting to a reference throws if the description is another kind of label, which fails
        // the test here.
        const auto& description = dynamic_cast<form::AutoHeightLabel&> (view.getDescription());
        const int descriptionHeight = description.getHeightForWidth (inner);
        EXPECT_GT (descriptionHeight, 18);
        EXPECT_EQ (view.getTitle().getBounds(), juce::Rectangle<int> (14, 14, inner, 24));
        EXPECT_EQ (description.getBounds(), juce::Rectangle<int> (14, 44, inner, descriptionHeight));
        // The upper parts hang from the description's measured height. If that were 36, the name
        // label would be at 92, the field at 116, the buttons at 156 and the list at 188.
        const int nameTop = 44 + descriptionHeight + 12;
        EXPECT_EQ (view.getNameLabel().getBounds(), juce::Rectangle<int> (14, nameTop, inner, 18));
        EXPECT_EQ (view.getNameField().getBounds(), juce::Rectangle<int> (14, nameTop + 24, inner, 28));
        const int buttonsTop = nameTop + 24 + 28 + 12;
        EXPECT_EQ (view.getSelectAllButton().getBounds(), juce::Rectangle<int> (14, buttonsTop, 88, 26));
        EXPECT_EQ (view.getClearButton().getBounds(), juce::Rectangle<int> (108, buttonsTop, 60, 26));

        // The lower parts are placed upwards from the bottom edge: the footer at 434, the summary
        // at 406 and the toggle at 378. At width 560, Cancel starts at x 456 and Export at 338.
        const int footerTop = 480 - 14 - 32;
        EXPECT_EQ (view.getCancelButton().getBounds(), juce::Rectangle<int> (width - 14 - 90, footerTop + 4, 90, 28));
        EXPECT_EQ (view.getExportButton().getBounds(), juce::Rectangle<int> (width - 14 - 90 - 8 - 110, footerTop + 4, 110, 28));
        const int summaryTop = footerTop - 8 - 20;
        EXPECT_EQ (view.getSummary().getBounds(), juce::Rectangle<int> (14, summaryTop, inner, 20));
        const int toggleTop = summaryTop - 4 - 24;
        EXPECT_EQ (view.getIncludeMediaToggle().getBounds(), juce::Rectangle<int> (14, toggleTop, inner, 24));
        const int listTop = buttonsTop + 26 + 6;
        // The list takes what is left between the two stacks, with a gap of 6 above and below, so
        // a taller description makes the list shorter and moves nothing in the footer.
        EXPECT_EQ (view.getList().getBounds(), juce::Rectangle<int> (14, listTop, inner, toggleTop - 6 - listTop));
        EXPECT_EQ (view.getList().getRowHeight(), 22);

        const auto row = BankCollectionExportComponent::layoutRow (inner - 2, 22);
        EXPECT_EQ (row.box, juce::Rectangle<float> (12.0f, 4.0f, 12.0f, 12.0f));
        EXPECT_EQ (row.tick, juce::Rectangle<float> (14.0f, 6.0f, 8.0f, 8.0f));
        // Neither width reaches the minimum of 160: the name gets 380 at 560 and 580 at 760. The
        // count starts 4 after the name ends, at 414 in the narrow window.
        const int nameWidth = juce::jmax (160, inner - 2 - 150);
        EXPECT_EQ (row.name, juce::Rectangle<int> (30, 0, nameWidth, 22));
        EXPECT_EQ (row.count, juce::Rectangle<int> (nameWidth + 34, 0, 100, 22));

        const auto image = test::paintComponent (view, juce::Colours::black);
        juce::PNGImageFormat png;
        // The width is part of the file name so that the second picture does not replace the
        // first.
        const auto file = test::artifactDir ("packages").getChildFile ("bank-collection-export-" + juce::String (width) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out));
    }
}
