// The fixture of the tests that drive the Set session flows with the
// program's services and no window: each case starts on a profile of its
// own (the cases of one process share its home, and a live lock left by one
// case would send the next one's start-up into the lock conflict card), the
// question boxes recorded, the file choosers scripted, the log captured, and
// the start-up's Set open before the case goes on.
#pragma once

#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/shell/AppPaths.h"
#include "support/CapturingLogger.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo::test
{

class SetSessionFixture : public ::testing::Test
{
public:
    void SetUp() override { app::appDataRoot().deleteRecursively(); }

    void TearDown() override
    {
        log.reset();
        main.reset();
        app::appDataRoot().deleteRecursively();
    }

    // The rig made and started; `beforeStartup` (may be empty) sets it up
    // further before the start-up restore runs.
    void startSession (const std::function<void()>& beforeStartup = {})
    {
        main = std::make_unique<SetSessionRig>();
        main->setMessageBoxes (std::make_unique<RecordingMessageBoxes> (boxes));
        auto scripted = std::make_unique<ScriptedFileChoosers>();
        choosers = scripted.get();
        main->setFileChoosers (std::move (scripted));
        saving().setQuitHandler ([this] { ++quits; });
        if (beforeStartup)
            beforeStartup();
        log = std::make_unique<CapturingLogger>();
        main->runStartupRestore();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return ! main->getSetSession().switching.isSetSwitchInProgress()
                                                         && main->getSetSession().switching.isSetFileOpen(); }));
    }

    SetSaveFlows& saving() { return main->getSetSession().saving; }

    void edit (const juce::String& firstBankName)
    {
        ASSERT_TRUE (main->getSetModel().renameBank (0, firstBankName));
        saving().markDirty();
    }

    // Lets every message already posted run.
    void settle()
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        pumpMessagesUntil ([done] { return *done; });
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<SetSessionRig> main;
    std::shared_ptr<RecordingMessageBoxes::Log> boxes = std::make_shared<RecordingMessageBoxes::Log>();
    std::unique_ptr<CapturingLogger> log;
    ScriptedFileChoosers* choosers = nullptr;
    int quits = 0;
};

} // namespace tarvelo::test
