#pragma once

#include <string>

namespace tarvelo::test
{

// One of `count` slots shared by every test process of this user on the
// machine (an flock on a file in /tmp), for resources that do not bear many
// users at once under ctest -j. Held from acquire() until destruction.
class MachineSlot final
{
public:
    MachineSlot (std::string name, int count) : slotName (std::move (name)), slotCount (count) {}
    ~MachineSlot();
    MachineSlot (const MachineSlot&) = delete;
    MachineSlot& operator= (const MachineSlot&) = delete;

    // Waits for a free slot (up to ten minutes); true once one is held.
    // Waits for a free slot, up to 25 minutes: just inside the whole-program
    // tests' CTest time-out, which counts this wait too.
    bool acquire();
    // The number of the slot held (0 .. count-1), or -1 before acquire().
    int index() const noexcept { return heldIndex; }

private:
    std::string slotName;
    int slotCount;
    int fd = -1;
    int heldIndex = -1;
};

} // namespace tarvelo::test
