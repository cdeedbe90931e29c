// What the main component's constructor connects: a new device rate reaching
// the cache and the preload bookkeeping, the settings-write record, and the
// import badge's page icon in the status bar.
#include "AppTestSupport.h"

#include "app/shell/MainComponent.h"
#include "app/support/SettingsWriteRecord.h"

#include "support/GuiSession.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (ConstructorHooksTest, ARateWithinOneHertzKeepsThePreloadBookkeepingAnotherClearsIt)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MainComponent main ({});
    main.parts().audioEngine.onDeviceRate (48000.0);
    // Only an id and a path are needed for a job to be counted; the path need not lead to a file.
    Cart missing;
    missing.id = 99;
    missing.filePath = "/nonexistent/intro.wav";
    main.parts().preloadFlows.queuePreloadJob (missing);
    const auto submitted = main.parts().preloadFlows.jobsSubmitted();
    ASSERT_GT (submitted, 0);

    // Half a hertz from 48000 counts as the same rate. The count is compared with "at least", so
    // jobs added meanwhile do not fail the test.
    main.parts().audioEngine.onDeviceRate (48000.5);
    EXPECT_GE (main.parts().preloadFlows.jobsSubmitted(), submitted) << "kept";

    // 3900 Hz away is a real change: the cache takes the new rate and the count of jobs starts
    // again from 0.
    main.parts().audioEngine.onDeviceRate (44100.0);
    EXPECT_EQ (main.parts().sampleCache.getDeviceSampleRate(), 44100.0);
    EXPECT_EQ (main.parts().preloadFlows.jobsSubmitted(), 0) << "cleared (no pad to prepare again)";
}

// The third argument is the time held against the 25 ms limit; the second only appears in the text
// as lock_wait_ms.
TEST (ConstructorHooksTest, ASettingsWriteIsRecordedFrom25MillisecondsOrWhenItFailed)
{
    // 24 ms and successful: just under the limit, so there is no record at all.
    EXPECT_FALSE (settingsWriteRecord ("app.master_volume", 0.0, 24.0, true).has_value());
    EXPECT_EQ (settingsWriteRecord ("app.master_volume", 1.5, 25.0, true).value_or ("<none>"),
               "result=ok lock_wait_ms=1.5 key=app.master_volume");
    // A failure is recorded although 3 ms is far below the limit. In the key a run of spaces
    // becomes one underscore, so the two spaces before "enabled" give a single "_" and the record
    // stays splittable at its spaces.
    EXPECT_EQ (settingsWriteRecord ("cue pads  enabled", 0.0, 3.0, false).value_or ("<none>"),
               "result=failed lock_wait_ms=0.0 key=cue_pads_enabled");
}

TEST (ConstructorHooksTest, AHiddenImportBadgeLeavesThePageIconWhichBringsItBack)
{
    ASSERT_TRUE (test::ensureGuiSession());
    MainComponent main ({});
    auto& badge = main.parts().importProgressBadge;
    auto& bar = main.parts().statusBar;
    badge.begin ("Importing 3 files");
    EXPECT_FALSE (bar.isPageIconVisible());

    badge.getCloseButton().triggerClick();
    // triggerClick posts a message rather than clicking at once, so the loop has to run before the
    // badge is hidden.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return bar.isPageIconVisible(); }, 5000));
    EXPECT_FALSE (badge.isVisible());

    // Called directly, without a posted message, so its effect can be checked on the next line.
    bar.onPageIconClicked();
    EXPECT_TRUE (badge.isVisible());
    EXPECT_FALSE (bar.isPageIconVisible());
    badge.finish();
}
