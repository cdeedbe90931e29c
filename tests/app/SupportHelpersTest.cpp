// The shell's pure helpers: the memory-pressure governor, the Set file-loss
// watch and the diagnostics shortcut.
#include "app/support/DiagnosticsShortcut.h"
#include "app/support/MemoryGovernor.h"
#include "app/support/SetFileLossWatch.h"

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
