#pragma once

#include <string>

namespace tarvelo::test
{

// One of `count` slots shared by every test process of this user on the
// machine (an flock on a file in /tmp), for resources that do not bear many
// users at once under ctest -j. Held from acquire() until destruction.
// When TARVELO_SLOT_LOG names a file, each release appends one line to it:
// the slot, the running test, how long it waited and how long it held the
// slot (CTest's own times count the wait too).
// Within one process a slot is shared: a second MachineSlot of the same name
// joins the one already held (a test that holds the program slot for two
// programs in turn keeps it between them, so every test takes the program
// slot before the JACK server's and none waits for another in a circle).
class MachineSlot final
{
public:
    MachineSlot (std::string name, int count) : slotName (std::move (name)), slotCount (count) {}
    ~MachineSlot();
    MachineSlot (const MachineSlot&) = delete;
    MachineSlot& operator= (const MachineSlot&) = delete;

    // Waits for a free slot, up to 25 minutes: just inside the whole-program
    // tests' CTest time-out, which counts this wait too.
    bool acquire();
    // The number of the slot held (0 .. count-1), or -1 before acquire().
    int index() const noexcept { return heldIndex; }

private:
    std::string slotName;
    int slotCount;
    int fd = -1;
    bool joined = false; // shares this process's holder of the same name
    int heldIndex = -1;
    double waitedMs = 0.0;
    double acquiredAtMs = 0.0;
};

// How many whole-program tests may run at once ("app-process" slots):
// TARVELO_APP_PROCESS_SLOTS (1 to 4), else 1. CTest is told the same number
// (tests/TestSchedule.cmake), so set it for both, as scripts/test does.
int appProcessSlots();

} // namespace tarvelo::test
