#include "support/MachineSlot.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvelo::test
{

MachineSlot::~MachineSlot()
{
    if (fd >= 0)
        ::close (fd);
}

bool MachineSlot::acquire()
{
    if (fd >= 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (25);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (int slot = 0; slot < slotCount; ++slot)
        {
            const auto path = "/tmp/tarvelo-test-" + slotName + "-" + std::to_string (::getuid()) + "-"
                              + std::to_string (slot);
            const int candidate = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (candidate < 0)
                continue;
            if (::flock (candidate, LOCK_EX | LOCK_NB) == 0)
            {
                fd = candidate;
                heldIndex = slot;
                return true;
            }
            ::close (candidate);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

} // namespace tarvelo::test
