// MainComponent: the 30 Hz heartbeat. Every tick drives what must follow the
// audio thread and the workers without a thread of its own; slower duties run
// every 3, 30 and 150 ticks. Each numbered step is one duty, in order; a
// subsystem's issue adds its duty at its number. A duty whose state is
// missing skips itself, and nothing here throws to the framework.
#include "app/MainComponent.h"

namespace tarvelo
{

void MainComponent::timerCallback()
{
    // [+ 1 diagnostics alive mark and Set-store-open flag]

    // 2. The F12 latch lasts while F12 is held.
    if (f12Latch && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::F12Key))
        f12Latch = false;

    // 3. Keyboard focus, once, on the first tick the window shows.
    if (! focusGrabbed && isShowing())
    {
        focusGrabbed = true;
        grabKeyboardFocus();
    }

    // [+ 4 preparing status, 5 pending loudness faults, 6 Set shadow results,
    //    7 planner host housekeeping, 8-9 deck sidebar, 10-11 cue ledger and
    //    launched voices, 12 planner cart changes, 13 time labels and MIDI
    //    feedback, 14 readiness badges, 15 planner grants report, 16 Set list
    //    markers, 17 playing Banks, 18 retired buffers, 19 hot-start voices,
    //    20 audio-thread notices]
    // [+ 21 audio watchdog (30 ticks), 22 memory governor (30 ticks, MemoryGovernor),
    //    23 Set file-loss check (30 ticks, SetFileLossWatch), 24 instance heartbeat
    //    and the one orphan-draft sweep (150 ticks), 25 linked-command inbox
    //    (3 ticks), 26 process resources (30 ticks)]
    // [+ 27 status snapshot, 28 toolbar meters, 29 cue pad editor preview,
    //    30 edit re-arms, 31 now playing]
}

} // namespace tarvelo
