// Twenty 30-second WAVs dropped from the file manager onto the free pads of
// a Bank, through the program's own pad-drop import (the busy gate, the
// media library's parallel staging into a real media.db, the commit turns
// on the message thread, the pad assignment into the open Set). Measured:
// the import trace's time from the drop to the first pad placed, with the
// streaming pipeline ("import.streamingPipeline" on: each file placed as
// soon as it is staged) against the batch pipeline (all staged first), in
// the same run, rounds alternating. Every round starts from an empty
// library, so every file is copied and measured again.
//
// Target: streaming's first pad at most 0.3 x batch's.
#include "app/shell/AppPaths.h"
#include "app/library/ImportGate.h"
#include "app/pads/PadDropFlows.h"
#include "app/pads/PadMediaFlows.h"
#include "app/audio/PreloadFlows.h"

#include "app/FakeCueVoiceEngine.h"
#include "app/RecordingMessageBoxes.h"
#include "app/SetSessionRig.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvelo;

namespace
{
constexpr int fileCount = 20;
constexpr double fileSeconds = 30.0;
constexpr int rounds = 3;
constexpr double targetRatio = 0.3;

struct Figures
{
    double firstPadMs = -1.0, lastPadMs = -1.0;
    int assigned = 0;
};

double traceValue (const juce::String& line, const juce::String& key)
{
    // The leading space stops a key from matching the tail of a longer one. It also counts in the
    // offset below: for firstPadAssignedMs, 18 letters long, the value starts 20 characters after
    // the match.
    const auto at = line.indexOf (" " + key + "=");
    if (at < 0)
        return -1.0;
    return line.substring (at + key.length() + 2).upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

// Runs the message loop in 1 ms slices, because the work waited for finishes through messages on
// this thread. The condition is tested before the clock, so one that already holds returns true
// without a message being run.
bool pumpUntil (const std::function<bool()>& condition, double timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        mm->runDispatchLoopUntil (1);
    }
    return true;
}

// One drop of every file on slot 0 of a fresh 4 x 6 Bank, with the
// program's services built as the pad-drop tests build them.
Figures runOnce (const juce::Array<juce::File>& files, bool streaming)
{
    Figures figures;
    // Clears the library so that nothing staged by the run before can be reused. It also removes
    // what an early return below left behind, as those skip the deletion at the end.
    app::appDataRoot().deleteRecursively();
    {
        // The inner scope destroys the rig, the library and the flows before the data folder under
        // them is deleted.
        auto rig = std::make_unique<test::SetSessionRig>();
        auto boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        auto& library = rig->getMediaLibrary();
        if (! library.open (app::appDataRoot()) || ! rig->getDefaultSetsFolder().createDirectory())
        {
            std::fprintf (stderr, "could not open the library: %s\n", library.getLastError().toRawUTF8());
            return figures;
        }
        // From here the locals are declared in the order they depend on each other: later ones are
        // built from references to earlier ones, and C++ destroys them in reverse. Moving one can
        // leave a flow with a dead reference.
        SampleCache cache;
        PreloadWorker preloadWorker { cache };
        PreloadWorkerJobs preloadJobs (preloadWorker);
        CueDurationProbe probe;
        CueDurationProbeJobs probeJobs { probe };
        HotstartPolicy policy;
        test::FakeCueVoiceEngine voices;
        auto& model = rig->getSetModel();
        auto& session = rig->getSetSession();
        PreloadFlows preload (PreloadFlows::Services { model, cache, preloadJobs, probeJobs, policy, rig->getSettingsStore() },
                              voices);
        std::unique_ptr<platform::FileChoosers> choosers = std::make_unique<test::ScriptedFileChoosers>();
        PadMediaFlows padMedia (PadMediaFlows::Services { model, session, rig->getSetHistory(), cache, preload,
                                                          rig->getSettingsStore(), library, choosers },
                                voices, PadMediaFlows::Callbacks {});
        ImportGate gate;
        ImportProgressBadge badge;
        std::unique_ptr<MessageBoxes> dropBoxes = std::make_unique<test::RecordingMessageBoxes> (boxes);
        juce::StringArray statuses;
        PadDropFlows drop (PadDropFlows::Services { { model, session, library, rig->getSettingsStore(), gate, badge,
                                                      padMedia },
                                                    dropBoxes },
                           PadDropFlows::Callbacks { { [&] (const juce::String& text) { statuses.add (text); }, {}, {} },
                                                     {},
                                                     {} });

        const auto setFile = rig->getDefaultSetsFolder().getChildFile ("Show.tarvelo");
        {
            SetModel m;
            m.resetToNewSet();
            m.displayName = "Show";
            SQLiteSetStore store;
            if (! store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (m))
                return figures;
            store.close();
        }
        session.switching.loadSetFile (setFile, false, nullptr, SetLoadRecovery::None);
        // Checks the open file as well as the switch flag, since the flag alone would also be
        // clear if the load had not begun or had been given up.
        if (! pumpUntil ([&] { return ! session.switching.isSetSwitchInProgress() && session.switching.getOpenSetFile() == setFile; }, 60000))
        {
            std::fprintf (stderr, "the Set did not open\n");
            return figures;
        }

        rig->getSettingsStore().setBool ("import.streamingPipeline", streaming);
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        test::CapturingLogger log;
        drop.dropFilesOnPad (0, 0, paths, 0);
        // The gate has to be busy by the time dropFilesOnPad returns, since this wait tests it
        // before it runs the first message. A timeout only prints a note: the pads placed by then
        // are still counted, and a shortfall makes main report the run as incomplete.
        if (! pumpUntil ([&] { return ! gate.isBusy(); }, 600000))
            std::fprintf (stderr, "the drop did not finish\n");
        for (const auto& line : log.lines())
            if (line.contains (" firstPadAssignedMs="))
            {
                figures.firstPadMs = traceValue (line, "firstPadAssignedMs");
                figures.lastPadMs = traceValue (line, "lastPadAssignedMs");
            }
        for (int slot = 0; slot < fileCount; ++slot)
            figures.assigned += model.findCart (0, slot) != nullptr ? 1 : 0;
        // Called while the services are still alive, before the end of the scope destroys what the
        // import uses.
        gate.cancelJoinAndDeliver();
    }
    app::appDataRoot().deleteRecursively();
    return figures;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return -1.0;
    // Sorts its own copy, taken by value, so the caller's round order is kept. Of 900, 850 and
    // 1000 the result is 900; of 850 and 900 alone, 875.
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
} // namespace

int main()
{
    // Comes first, ahead of JUCE and of the first use of the app data folder, which runOnce
    // deletes.
    test::isolateProcessEnvironment();
    const juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    juce::Array<juce::File> files;
    for (int i = 0; i < fileCount; ++i)
    {
        const auto f = dir.file ("drop/tone" + juce::String (i).paddedLeft ('0', 2) + ".wav");
        f.getParentDirectory().createDirectory();
        // Each file is 1323000 frames of its own tone, from 220 Hz for the first to 410 Hz for the
        // last, so no two have the same content.
        if (! test::writeWav (f, 44100.0, 2, (juce::int64) (fileSeconds * 44100.0), test::sine (220.0 + 10.0 * i, 44100.0)))
        {
            std::fprintf (stderr, "could not write %s\n", f.getFullPathName().toRawUTF8());
            return 1;
        }
        files.add (f);
    }

    std::vector<double> streamingFirst, batchFirst, streamingLast, batchLast;
    bool complete = true;
    for (int r = 0; r < rounds; ++r)
        for (const bool streaming : { true, false })
        {
            const auto f = runOnce (files, streaming);
            std::printf ("round %d %-9s first pad %8.1f ms, last pad %8.1f ms, %d pads\n", r + 1,
                         streaming ? "streaming" : "batch", f.firstPadMs, f.lastPadMs, f.assigned);
            std::fflush (stdout);
            // One bad run makes the whole result incomplete for good. Its -1 still goes into the
            // medians, but the verdict below needs complete as well.
            complete = complete && f.assigned == fileCount && f.firstPadMs >= 0.0;
            (streaming ? streamingFirst : batchFirst).push_back (f.firstPadMs);
            (streaming ? streamingLast : batchLast).push_back (f.lastPadMs);
        }

    const auto s = median (streamingFirst), b = median (batchFirst);
    // A failed batch median can be -1, so the division is guarded and -1 stands for no ratio. With
    // 240 ms against 1000 ms the ratio is 0.24, which meets the target.
    const auto ratio = b > 0.0 ? s / b : -1.0;
    std::printf ("\n%d files of %.0f s, medians of %d rounds: first pad streaming %.1f ms, batch %.1f ms, ratio %.3f "
                 "(target at most %.1f): %s\n",
                 fileCount, fileSeconds, rounds, s, b, ratio, targetRatio,
                 complete && ratio >= 0.0 && ratio <= targetRatio ? "met" : "MISSED");
    std::printf ("last pad streaming %.1f ms, batch %.1f ms\n", median (streamingLast), median (batchLast));
    // The exit code tells whether the runs were complete, not whether the target was met.
    return complete ? 0 : 1;
}
