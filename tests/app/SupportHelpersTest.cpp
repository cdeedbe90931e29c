// The shell's pure helpers: the memory-pressure governor, the Set and pad
// file-loss watches, the status record's readings and the diagnostics
// shortcut.
#include "app/shell/StatusSnapshot.h"
#include "app/support/DiagnosticsShortcut.h"
#include "app/support/MemoryGovernor.h"
#include "app/support/PadFileLossWatch.h"
#include "app/support/SetFileLossWatch.h"
#include "model/SetModel.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (MemoryGovernorTest, BandsRiseAtOnceOneStepPerRunAndFallOnlyAfterSettling)
{
    MemoryGovernor governor;
    std::uint32_t now = 100000;

    // 0.5 -> 0.99 in one second: CALM to WARN only, then one step per second.
    EXPECT_EQ (governor.update (0.5, now).after, MemoryBand::calm);
    for (auto expected : { MemoryBand::warn, MemoryBand::high, MemoryBand::crit })
    {
        now += 1000;
        const auto step = governor.update (0.99, now);
        EXPECT_TRUE (step.rose());
        EXPECT_EQ (step.after, expected);
    }

    // Dropping to 0.1 right after CRIT: nothing for 3000 ms, then one step
    // down, and each further step only 3000 ms after the last change.
    for (std::uint32_t t : { 1000u, 2000u, 2999u })
        EXPECT_FALSE (governor.update (0.1, now + t).changed()) << t;
    now += 3000;
    EXPECT_EQ (governor.update (0.1, now).after, MemoryBand::high);
    EXPECT_FALSE (governor.update (0.1, now + 2000).changed());
    EXPECT_EQ (governor.update (0.1, now + 3000).after, MemoryBand::warn);
    EXPECT_EQ (governor.update (0.1, now + 6000).after, MemoryBand::calm);

    // The clock wrapping around does not stall the band.
    MemoryGovernor wrapping;
    EXPECT_EQ (wrapping.update (0.6, 0xffffff00u).after, MemoryBand::warn);
    EXPECT_EQ (wrapping.update (0.1, 0xffffff00u + 3000u).after, MemoryBand::calm);
}

TEST (MemoryGovernorTest, ThresholdsAndPressureFromAvailableMemory)
{
    const struct { MemoryBand from; double level; MemoryBand to; } steps[] = {
        { MemoryBand::calm, 0.55, MemoryBand::calm }, { MemoryBand::calm, 0.56, MemoryBand::warn },
        { MemoryBand::warn, 0.45, MemoryBand::warn }, { MemoryBand::warn, 0.44, MemoryBand::calm },
        { MemoryBand::warn, 0.81, MemoryBand::high }, { MemoryBand::high, 0.70, MemoryBand::high },
        { MemoryBand::high, 0.69, MemoryBand::warn }, { MemoryBand::high, 0.98, MemoryBand::crit },
        { MemoryBand::crit, 0.90, MemoryBand::crit }, { MemoryBand::crit, 0.89, MemoryBand::high },
        { MemoryBand::calm, 1.00, MemoryBand::warn },
    };
    for (const auto& s : steps)
        EXPECT_EQ (MemoryGovernor::nextBand (s.from, s.level), s.to) << memoryBandName (s.from) << " " << s.level;

    constexpr std::int64_t mib = 1024 * 1024;
    const struct { std::int64_t available; double pressure; } pressures[] = {
        { 8192 * mib, 0.0 }, { 4096 * mib + 1, 0.0 }, { 4096 * mib, 0.3 }, { 2048 * mib, 0.6 },
        { 1024 * mib, 0.85 }, { 600 * mib, 0.85 }, { 512 * mib, 1.0 }, { 0, 1.0 },
    };
    for (const auto& p : pressures)
        EXPECT_DOUBLE_EQ (systemPressureForAvailableBytes (p.available), p.pressure) << (p.available / mib);

    EXPECT_DOUBLE_EQ (memoryPressureLevel (false, 40.0, 0.3), 0.4);
    EXPECT_DOUBLE_EQ (memoryPressureLevel (true, 40.0, 0.3), 0.98);
    EXPECT_DOUBLE_EQ (memoryPressureLevel (false, 120.0, 0.3), 1.2);

    const MemoryGovernor::Step step { MemoryBand::calm, MemoryBand::warn };
    EXPECT_EQ (formatGovernorBandChange (step, 0.6, 0.3, 12.46, 3000 * mib, 100 * mib + 5, 800 * mib, false),
               "[governor] band CALM->WARN level=0.60 sysPress=0.30 budgetPct=12.5 availMB=3000 cacheMB=100 budgetMB=800 osLow=0");
}

TEST (SetFileLossWatchTest, TheThirdConsecutiveMissAsksForTheReHome)
{
    test::TempDir dir;
    const auto setFile = dir.file ("show.tarvelo");
    ASSERT_TRUE (setFile.create());
    SetFileLossWatch watch;

    EXPECT_FALSE (watch.check (false, setFile));
    ASSERT_TRUE (setFile.deleteFile());
    EXPECT_FALSE (watch.check (false, setFile));
    EXPECT_FALSE (watch.check (false, setFile));
    ASSERT_TRUE (setFile.create()); // reappears in between: the count starts again
    EXPECT_FALSE (watch.check (false, setFile));
    ASSERT_TRUE (setFile.deleteFile());
    EXPECT_FALSE (watch.check (false, setFile));
    EXPECT_FALSE (watch.check (true, setFile)); // a save runs: not counted, count reset
    EXPECT_FALSE (watch.check (false, setFile));
    EXPECT_FALSE (watch.check (false, setFile));
    EXPECT_TRUE (watch.check (false, setFile));
    EXPECT_EQ (watch.getMissCount(), 0);

    // Once handled, the same path is not reported again...
    watch.rememberHandled (setFile);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (watch.check (false, setFile));
    // ...until another Set is open; no open file is never a loss.
    EXPECT_FALSE (watch.check (false, juce::File()));
    EXPECT_EQ (watch.getHandledPath(), juce::File());
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE (watch.check (false, setFile));
    EXPECT_TRUE (watch.check (false, setFile));
}

// A pad is missing from the second look in a row without its file, and back
// at the first look that finds it; a pad given another file counts again.
TEST (PadFileLossWatchTest, APadIsMissingAfterTwoLooksWithoutItsFileAndBackAtTheFirstThatFindsIt)
{
    using PadFile = PadFileLossWatch::PadFile;
    PadFileLossWatch watch;
    juce::StringArray told;
    watch.onChanged = [&told] (const std::vector<PadFile>& lost, const std::vector<PadFile>& back)
    {
        juce::StringArray line;
        for (const auto& p : lost)
            line.add ("lost " + juce::String (p.cartId) + " " + p.path);
        for (const auto& p : back)
            line.add ("back " + juce::String (p.cartId) + " " + p.path);
        told.add (line.isEmpty() ? juce::String ("-") : line.joinIntoString (", "));
    };
    const std::vector<PadFile> pads { { 1, "/a.wav" }, { 2, "/b.wav" } };

    const struct { std::vector<PadFile> pads; std::vector<bool> present; bool missing1, missing2; const char* said; } looks[] = {
        { pads, { true, true }, false, false, nullptr },
        { pads, { false, true }, false, false, nullptr },         // one miss: a save may be replacing it
        { pads, { true, true }, false, false, nullptr },          // found again: counting starts over
        { pads, { false, true }, false, false, nullptr },
        { pads, { false, false }, true, false, "lost 1 /a.wav" },
        { pads, { false, false }, true, true, "lost 2 /b.wav" },
        { pads, { false, false }, true, true, nullptr },          // no news
        { pads, { true, false }, false, true, "back 1 /a.wav" },
        // Pad 2 relinked to another (missing) file: a first miss of that file.
        { { { 1, "/a.wav" }, { 2, "/c.wav" } }, { true, false }, false, false, "-" },
        { { { 1, "/a.wav" }, { 2, "/c.wav" } }, { true, false }, false, true, "lost 2 /c.wav" },
        // Pad 2 cleared (no file, so not handed in): dropped without a word.
        { { { 1, "/a.wav" } }, { true }, false, false, "-" },
    };
    for (const auto& look : looks)
    {
        told.clear();
        watch.apply (look.pads, look.present);
        EXPECT_EQ (watch.isMissing (1), look.missing1);
        EXPECT_EQ (watch.isMissing (2), look.missing2);
        EXPECT_EQ (told.joinIntoString (" | "), juce::String (look.said != nullptr ? look.said : ""));
    }
}

// The status record's level and clip readings, tick by tick: smoothed
// 0.18 new / 0.82 old, in dB with a floor of -120, the clip held 250 ms
// after the last report (across the millisecond counter's wrap too).
TEST (StatusLevelMeterTest, SmoothedLevelFloorAndClipHold)
{
    const struct { float meanSquare; bool clipped; juce::uint32 now; float smoothed; float levelDb; bool clipShown; } ticks[] = {
        { 0.0f, false, 1000, 0.0f, -120.0f, false },
        { 1.0f, false, 1033, 0.18f, -7.447f, false },              // 10 log10 0.18
        { 1.0f, false, 1066, 0.3276f, -4.846f, false },            // 0.18 + 0.82 x 0.18
        { 0.0f, true, 1100, 0.268632f, -5.708f, true },
        { 0.0f, false, 1349, 0.220278f, -6.570f, true },           // 249 ms after the report
        { 0.0f, false, 1350, 0.180628f, -7.432f, false },          // 250 ms: gone
        { std::numeric_limits<float>::quiet_NaN(), false, 1383, 0.148115f, -8.294f, false }, // read as silence
        { 1.0e-13f, false, 1400, 0.121454f, -9.156f, false },
    };
    StatusLevelMeter meter;
    for (const auto& t : ticks)
    {
        SCOPED_TRACE (t.now);
        meter.update (t.meanSquare, t.clipped, t.now);
        EXPECT_NEAR (meter.getSmoothedMeanSquare(), t.smoothed, 1.0e-5f);
        EXPECT_NEAR (meter.getLevelDb(), t.levelDb, 0.01f);
        EXPECT_EQ (meter.isClipIndicated (t.now), t.clipShown);
    }

    // Long silence: the smoothed level decays below 1e-12 and reads -120; a
    // level just above the floor reads its own figure.
    for (int i = 0; i < 200; ++i)
        meter.update (0.0f, false, 2000);
    EXPECT_LE (meter.getSmoothedMeanSquare(), 1.0e-12f);
    EXPECT_EQ (meter.getLevelDb(), -120.0f);
    StatusLevelMeter quiet;
    quiet.update (1.0e-11f / 0.18f, false, 0);
    EXPECT_NEAR (quiet.getLevelDb(), -110.0f, 0.01f);

    // A clip reported just before the counter wraps is held across it.
    StatusLevelMeter wrapping;
    wrapping.update (0.0f, true, 0xffffff00u);
    EXPECT_TRUE (wrapping.isClipIndicated (0xffffff00u + 200u));
    EXPECT_FALSE (wrapping.isClipIndicated (0xffffff00u + 250u));
}

TEST (StatusSnapshotTest, PadSlotsAndThePresetFigure)
{
    SetModel model;
    model.resetToNewSet();
    ASSERT_EQ (model.banks.size(), 4u);
    // A grid side below 1 counts as 1.
    const std::pair<int, int> grids[] = { { 0, 6 }, { 4, -3 }, { 3, 3 }, { 2, 5 } };
    for (size_t i = 0; i < 4; ++i)
        std::tie (model.banks[i].gridRows, model.banks[i].gridCols) = grids[i];
    EXPECT_EQ (countPadSlots (model), 6 + 4 + 9 + 10);

    // Every named preset switches the cue-pad gain stage off; other numbers
    // keep the defaults with the stage on and its -12 LUFS target.
    for (int preset = 0; preset <= 5; ++preset)
        EXPECT_EQ (processingPresetFigure (preset), -120.0f) << preset;
    EXPECT_EQ (processingPresetFigure (7), -12.0f);
}

TEST (DiagnosticsShortcutTest, OnlyExactModifiersOnF12ActAndTheLatchSwallowsRepeats)
{
    using MK = juce::ModifierKeys;
    using A = DiagnosticsShortcutAction;
    const auto f12 = [] (int mods) { return juce::KeyPress (juce::KeyPress::F12Key, MK (mods), 0); };

    const struct { juce::KeyPress key; bool latched; A action; } cases[] = {
        { f12 (MK::ctrlModifier), false, A::toggleRightClickStop },
        { f12 (MK::ctrlModifier | MK::altModifier | MK::shiftModifier), false, A::toggleHeadReadyRouteDiagnostics },
        { f12 (MK::ctrlModifier | MK::shiftModifier), false, A::notConsumed },
        { f12 (MK::ctrlModifier | MK::altModifier), false, A::notConsumed },
        { f12 (0), false, A::notConsumed },
        { f12 (MK::ctrlModifier | MK::leftButtonModifier), false, A::toggleRightClickStop }, // mouse buttons don't count
        { f12 (MK::ctrlModifier), true, A::swallowed },
        { f12 (0), true, A::swallowed },
        { juce::KeyPress (juce::KeyPress::F11Key, MK (MK::ctrlModifier), 0), false, A::notConsumed },
    };
    for (const auto& c : cases)
        EXPECT_EQ (classifyDiagnosticsShortcut (c.key, c.latched), c.action) << c.key.getTextDescription();
}
