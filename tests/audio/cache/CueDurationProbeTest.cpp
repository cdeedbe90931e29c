/*
 * Measures the length of audio files, first by a direct call and then through a probe that works
 * in the background. Jobs carry a cart id and a token, which come back with the result so a caller
 * can match them. Results are collected by calling deliverResults in a polling loop, which runs
 * onResult on the calling thread. A file that cannot be measured gives -1 seconds.
 */
#include "audio/decode/AudioFormatSet.h"
#include "audio/cache/CueDurationProbe.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{
TEST (CueDurationProbeTest, MeasuresExactDurationsAndRefusesWhatCannotBeMeasured)
{
    test::TempDir dir;
    const auto wav = dir.file ("one-second.wav");
    ASSERT_TRUE (test::writeWav (wav, 44100.0, 2, 44100, test::sine (440.0, 44100.0)));
    const auto flac = dir.file ("short.flac");
    // 12000 frames at 48000 Hz are 0.25 s, exactly the shortest duration that isAssignableDuration
    // accepts below.
    ASSERT_TRUE (test::writeFlac (flac, 48000.0, 1, 12000, test::sine (440.0, 48000.0)));
    const auto emptyWav = dir.file ("empty.wav");
    ASSERT_TRUE (test::writeWav (emptyWav, 48000.0, 1, 0, test::silence()));
    const auto garbage = dir.file ("garbage.wav");
    garbage.replaceWithText ("RIFF but nothing a reader accepts");
    dir.file ("folder.wav").createDirectory();

    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    struct Case
    {
        juce::File file;
        double seconds;
    };
    const Case cases[] = {
        { wav, 1.0 },
        { flac, 0.25 },
        { emptyWav, -1.0 },
        { garbage, -1.0 },
        { dir.file ("folder.wav"), -1.0 },
        { dir.file ("missing.wav"), -1.0 },
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (probeFileDurationSeconds (formats, c.file), c.seconds) << c.file.getFileName();

    EXPECT_FALSE (isAssignableDuration (-1.0));
    EXPECT_FALSE (isAssignableDuration (0.2499));
    EXPECT_TRUE (isAssignableDuration (0.25));
    EXPECT_TRUE (isAssignableDuration (probeFileDurationSeconds (formats, flac)));
}

TEST (CueDurationProbeTest, ResultsArriveOnTheMessageThreadInQueueOrder)
{
    // Makes the test's own thread the message thread, which the check inside onResult relies on.
    juce::ScopedJuceInitialiser_GUI messageThread;
    test::TempDir dir;
    std::vector<juce::File> files;
    for (int i = 0; i < 4; ++i)
    {
        files.push_back (dir.file ("f" + juce::String (i) + ".wav"));
        // The lengths differ, 0.1 s to 0.4 s, so a result paired with the wrong file shows in its
        // seconds.
        ASSERT_TRUE (test::writeWav (files.back(), 48000.0, 1, 4800 * (i + 1), test::sine (220.0, 48000.0)));
    }

    CueDurationProbe probe;
    std::vector<CueDurationProbe::Result> got;
    probe.onResult = [&] (CueDurationProbe::Result&& r) {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        got.push_back (std::move (r));
    };
    for (int i = 0; i < 4; ++i)
        probe.enqueue (10 + i, files[(size_t) i], 100 + i);
    // A failed probe must still deliver a result, or the wait for five would run out.
    probe.enqueue (20, dir.file ("missing.wav"), 7);

    ASSERT_TRUE (test::waitUntil ([&] {
        probe.deliverResults();
        return got.size() == 5;
    }));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (got[(size_t) i].cartId, 10 + i);
        EXPECT_EQ (got[(size_t) i].token, 100 + i);
        EXPECT_EQ (got[(size_t) i].file, files[(size_t) i]);
        EXPECT_DOUBLE_EQ (got[(size_t) i].seconds, 0.1 * (i + 1));
    }
    EXPECT_EQ (got[4].token, 7);
    EXPECT_DOUBLE_EQ (got[4].seconds, -1.0);
}

TEST (CueDurationProbeTest, CancelAllDropsProbesNotYetStarted)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    test::TempDir dir;
    const auto file = dir.file ("f.wav");
    ASSERT_TRUE (test::writeWav (file, 48000.0, 1, 48000, test::silence()));

    CueDurationProbe probe;
    std::vector<std::int64_t> tokens;
    probe.onResult = [&] (CueDurationProbe::Result&& r) { tokens.push_back (r.token); };
    constexpr int queued = 200;
    for (int i = 0; i < queued; ++i)
        probe.enqueue (i, file, i);
    // A probe already under way may still report, so the test cannot expect an exact number of
    // results.
    probe.cancelAll();
    probe.enqueue (999, file, 999); // queued after the cancel, so it runs

    ASSERT_TRUE (test::waitUntil ([&] {
        probe.deliverResults();
        // Results keep queue order, so once 999 is last, nothing queued before it is still to
        // come.
        return ! tokens.empty() && tokens.back() == 999;
    }));
    // The count includes 999, so at most 198 of the 200 cancelled probes can have delivered.
    EXPECT_LT (tokens.size(), (size_t) queued) << "probes not yet started never ran";
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        EXPECT_EQ (tokens[i], (std::int64_t) i) << "what ran before the cancel kept its order and token";
}

} // namespace
} // namespace tarvelo
