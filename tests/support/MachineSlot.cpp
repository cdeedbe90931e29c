/*
 * Hands out one of a few machine-wide slots by locking numbered files in /tmp, and counts the
 * users inside this process so that they share one lock. acquire() first looks in a process-wide
 * map for a holder of the same name and joins it; otherwise it polls the lock files and enters the
 * slot it won. The destructor lowers the count, and the last user closes the descriptor, which
 * frees the slot. A mutex guards the map's use.
 */
#include "support/MachineSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvelo::test
{
namespace
{
double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "<slot> <test> waited=<s> held=<s>", appended to TARVELO_SLOT_LOG in one
// write (the O_APPEND writes of many test processes do not interleave).
void logRelease (const std::string& slot, double waitedMs, double heldMs)
{
    const char* path = std::getenv ("TARVELO_SLOT_LOG");
    if (path == nullptr || *path == 0)
        return;
    std::string test = "-";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string (info->test_suite_name()) + "." + info->name();
    char line[512];
    const int n = std::snprintf (line, sizeof (line), "%s %s waited=%.1f held=%.1f\n", slot.c_str(), test.c_str(),
                                 waitedMs / 1000.0, heldMs / 1000.0);
    const int out = ::open (path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    if (n > 0)
        (void) ! ::write (out, line, (size_t) std::min (n, (int) sizeof (line) - 1));
    ::close (out);
}
// The slots this process holds, by name: the slot's index and how many
// MachineSlot objects share it.
struct HeldSlot
{
    int index = -1;
    int users = 0;
    int fd = -1; // closed, and the slot freed, when the last user goes
};
std::mutex heldSlotsMutex;
std::map<std::string, HeldSlot>& heldSlots()
{
    static std::map<std::string, HeldSlot> held;
    return held;
}
} // namespace

int appProcessSlots()
{
    const char* value = std::getenv ("TARVELO_APP_PROCESS_SLOTS");
    // atoi gives 0 for text that is not a number, so "abc" ends as 1 after the clamp, and "9" ends
    // as 4.
    const int count = value != nullptr ? std::atoi (value) : 1;
    return std::clamp (count, 1, 4);
}

MachineSlot::~MachineSlot()
{
    // An object that never got a slot was not counted, so it must leave the map alone.
    if (! joined && fd < 0)
        return;
    const std::lock_guard<std::mutex> hold (heldSlotsMutex);
    // The descriptor to close comes from the map, not from this object: the last user may be one
    // that joined, whose own fd is still -1.
    auto& held = heldSlots()[slotName];
    if (--held.users > 0)
        return;
    ::close (held.fd);
    heldSlots().erase (slotName);
    logRelease (slotName, waitedMs, nowMs() - acquiredAtMs);
}

bool MachineSlot::acquire()
{
    if (fd >= 0 || joined)
        return true;
    {
        const std::lock_guard<std::mutex> hold (heldSlotsMutex);
        // Looking up an unknown name creates an entry with users = 0, so the count, not the
        // entry's presence, tells whether the slot is held.
        if (auto& held = heldSlots()[slotName]; held.users > 0)
        {
            ++held.users;
            joined = true;
            heldIndex = held.index;
            acquiredAtMs = nowMs();
            return true;
        }
    }
    const auto startedMs = nowMs();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (25);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (int slot = 0; slot < slotCount; ++slot)
        {
            const auto path = "/tmp/tarvelo-test-" + slotName + "-" + std::to_string (::getuid()) + "-"
                              + std::to_string (slot);
            // O_CLOEXEC keeps programs the test starts from inheriting the descriptor: the lock
            // lasts until every copy of it is closed.
            const int candidate = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (candidate < 0)
                continue;
            if (::flock (candidate, LOCK_EX | LOCK_NB) == 0)
            {
                fd = candidate;
                heldIndex = slot;
                {
                    const std::lock_guard<std::mutex> hold (heldSlotsMutex);
                    heldSlots()[slotName] = { slot, 1, candidate };
                }
                acquiredAtMs = nowMs();
                waitedMs = acquiredAtMs - startedMs;
                return true;
            }
            ::close (candidate);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

} // namespace tarvelo::test
