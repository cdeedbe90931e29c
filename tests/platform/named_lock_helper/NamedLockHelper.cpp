// Usage:
//   tarvelo_named_lock_helper hold <folder> <name> <ready-file>
//       takes the lock (waiting up to 30 s), creates <ready-file>, then
//       sleeps until killed (it gives up after 10 minutes);
//   tarvelo_named_lock_helper try <folder> <name>
//       one attempt without waiting.
// Exit codes: 0 held (or the hold ended), 2 error, 3 busy.
#include "platform/NamedLock.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    using tarvelo::platform::NamedLock;
    if (argc < 4)
        return 2;

    NamedLock lock { juce::String (juce::CharPointer_UTF8 (argv[3])), juce::File (argv[2]) };
    if (std::strcmp (argv[1], "try") == 0)
        return lock.tryEnter() ? 0 : (lock.getLastError().contains ("held by another process") ? 3 : 2);

    if (std::strcmp (argv[1], "hold") == 0 && argc >= 5)
    {
        if (! lock.enter (30000))
        {
            std::cerr << lock.getLastError() << "\n";
            return 3;
        }
        if (! juce::File (argv[4]).create())
            return 2;
        std::this_thread::sleep_for (std::chrono::minutes (10));
        return 0;
    }
    return 2;
}
