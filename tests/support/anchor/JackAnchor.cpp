// A JACK client that stays on a test's server for as long as that server
// runs. JackServer starts it beside the server: the file named by its one
// argument appears once its client is open (the server answers), and the
// client never leaves while the server runs; it ends without closing once
// the server went (or with the test that started it).
//
// A probe that opened and left just after the server started (jack_wait
// did) could leave while a client of the program was itself still opening,
// and libjack keeps, for the whole process, one table of the other clients'
// wake-up objects by client number. A client that leaves while a client of
// that process is still opening is not taken out of that table, so the next
// client given the same number was never woken by the program's clients: a
// recorder connected to the program's output stayed silent, and the server's
// graph, which never finished a cycle again, showed connections late.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace
{
std::atomic<bool> serverGone { false };

void onShutdown (void*)
{
    serverGone.store (true);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});

    // As long as a starting server may take on a busy machine.
    jack_client_t* client = nullptr;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (client == nullptr && std::chrono::steady_clock::now() < giveUp)
    {
        jack_status_t status {};
        client = jack_client_open ("test-anchor", JackNoStartServer, &status);
        if (client == nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    if (client == nullptr)
        return 1;
    jack_on_shutdown (client, onShutdown, nullptr);
    {
        std::ofstream ready (argv[1]);
        ready << "ready\n";
    }
    while (! serverGone.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // The server is gone: nothing to leave, and libjack's close of a lost
    // client is best not risked.
    ::_exit (0);
}
