/*
 * Checks the audio event log in two parts: the bounded list with its revision counter, and the
 * functions that turn event codes and numbers into display text. Neither needs a device or
 * settings.
 */
#include "audio/devices/AudioEventLog.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

TEST (AudioEventLogTest, KeepsTheNewestThousandEventsOldestFirst)
{
    AudioEventLog log;
    // Timestamps run from 0 to 1000, one more than fits, so event 0 is dropped and 1 to 1000
    // remain.
    for (int i = 0; i < 1001; ++i)
    {
        AudioDiagnosticsEvent e;
        e.timestamp = i;
        log.append (e);
    }
    const auto events = log.snapshot();
    ASSERT_EQ (events.size(), 1000u);
    EXPECT_EQ (events.front().timestamp, 1);
    EXPECT_EQ (events.back().timestamp, 1000);
    EXPECT_EQ (log.getRevision(), 1001);

    log.clear();
    log.clear();   // clearing an empty log still counts
    EXPECT_TRUE (log.snapshot().empty());
    // The revision counts changes, not entries, and clear() does not reset it: 1001 appends and 2
    // clears give 1003.
    EXPECT_EQ (log.getRevision(), 1003);
}

TEST (AudioEventLogTest, DisplayTextsAndNames)
{
    EXPECT_EQ (audioEventDisplayText ("audio.recovery.banner_hidden"), "Audio recovery banner hidden.");
    EXPECT_EQ (audioEventDisplayText ("audio.endpoint.reconcile_started"),
               "Linking audio device to Windows endpoint identity...");
    // A code without its own sentence loses the "audio." prefix, and its dots and underscores
    // become spaces. The prefix match is case-sensitive, so "Audio." below stays.
    EXPECT_EQ (audioEventDisplayText ("audio.engine.device_error"), "engine device error");
    EXPECT_EQ (audioEventDisplayText ("audio.recovery.heartbeat_reinit_started"), "recovery heartbeat reinit started");
    EXPECT_EQ (audioEventDisplayText ("Audio.Recovery.Started"), "Audio Recovery Started");

    const char* categories[] = { "Device", "Endpoint", "Recovery", "Routing", "Safe Stereo",
                                 "Profile", "Reconnect", "Startup", "Error" };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (audioEventCategoryName (i), categories[i]);
    EXPECT_EQ (audioEventCategoryName (9), "Unknown");
    EXPECT_EQ (audioEventCategoryName (-1), "Unknown");
    EXPECT_EQ (audioEventSeverityName (3), "Critical");
    // An out-of-range severity falls back to "Info", whereas a category gives "Unknown".
    EXPECT_EQ (audioEventSeverityName (7), "Info");
}

} // namespace
} // namespace tarvelo
