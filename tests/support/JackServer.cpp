#include "support/JackServer.h"

#include <algorithm>
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include "platform/JackLibrary.h"

#include <jack/jack.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace tarvelo::test
{
namespace
{
std::string uniqueServerName()
{
    static std::atomic<int> counter { 0 };
    return "tarvelo-test-" + std::to_string (::getpid()) + "-" + std::to_string (counter++);
}
} // namespace

namespace
{
// A JACK server that ended cleanly while a client of some process opened
// can leave a region file of libjack's metadata database empty; from then
// on every JACK server and client of the user dies of SIGBUS as it opens
// the database. The program no longer opens clients while no server
// listens, but a test that killed a server at such a moment must not take
// every later JACK test down with it: such a database is removed (no test
// server runs meanwhile: they take turns) and the removal is said.
void removeBrokenJackDatabase()
{
    const juce::File folder ("/dev/shm/jack_db-" + juce::String ((int) ::getuid()));
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "__db.*"))
        if (file.getSize() == 0)
        {
            std::fprintf (stderr, "[test jackd] %s is empty: removing the broken JACK metadata database %s\n",
                          file.getFileName().toRawUTF8(), folder.getFullPathName().toRawUTF8());
            folder.deleteRecursively();
            return;
        }
}
} // namespace

JackServer::JackServer() : JackServer (Options {}) {}

JackServer::JackServer (Options o) : opts (o), serverName (uniqueServerName()) {}

JackServer::~JackServer() { stop(); }

bool JackServer::available()
{
    return haveProgram ("jackd");
}

bool JackServer::start()
{
    if (process.pid() > 0)
        return true;
    // A process with a /dev/shm of its own has a JACK registry of its own:
    // its servers meet no other test's, and it starts them one at a time.
    const bool ownRegistry = hasOwnSharedMemory();
    if (! ownRegistry && ! slot.acquire())
        return false;
    // Named after the slot it holds: JACK keeps room for only a few servers
    // in its one registry and frees the entry of a server that died without
    // ending (a killed test) only when a server of that name starts again.
    serverName = "tarvelo-test-" + std::to_string (::getuid()) + "-slot" + std::to_string (ownRegistry ? 0 : slot.index());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    removeBrokenJackDatabase();
    // Room for 128 ports, where no test uses more than a few dozen: the
    // server's shared segment is 42 MB instead of 107, and each start costs
    // about 70 ms of a core less (a test run starts a couple of hundred).
    std::vector<std::string> argv { "jackd", "-n", serverName, "--no-realtime", "--port-max", "128" };
    if (opts.synchronous)
        argv.push_back ("-S");
    argv.insert (argv.end(), { "-d", "dummy", "-r", std::to_string (opts.sampleRate), "-p", std::to_string (opts.period),
                               "-C", std::to_string (opts.captureChannels), "-P", std::to_string (opts.playbackChannels) });
    if (opts.waitMicroseconds > 0)
    {
        argv.push_back ("-w");
        argv.push_back (std::to_string (opts.waitMicroseconds));
    }
    // The server answers once the anchor's client is open (see
    // support/anchor/JackAnchor.cpp): that client stays while the server
    // runs, so no client of the test leaves just as the program's first
    // client opens.
    const auto anchorProgram = builtExecutable ("tarvelo_test_jack_anchor");
    if (! anchorProgram.existsAsFile())
        return false;
    // Servers that other tests start and end at the same moment share JACK's
    // one registry in /dev/shm; a start that loses that race is tried again,
    // and a busy machine may take a while to bring a server up.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (250 * attempt));
        if (! process.start (argv, { "JACK_NO_AUDIO_RESERVATION=1" }, true))
            continue;
        const auto ready = juce::File::createTempFile (".jack-anchor");
        ready.deleteFile();
        if (anchor.start ({ anchorProgram.getFullPathName().toStdString(), ready.getFullPathName().toStdString() },
                          {}, true)
            && waitUntil ([&] { return ready.existsAsFile() || ! anchor.isRunning() || ! process.isRunning(); }, 40000)
            && ready.existsAsFile() && process.isRunning())
        {
            ready.deleteFile();
            return true;
        }
        ready.deleteFile();
        stop();
    }
    return false;
}

void JackServer::stop()
{
    // The anchor ends by itself once it hears the server went; it is ended
    // (and reaped) here all the same, after the server, also when the
    // server already ended.
    const bool serverStarted = process.pid() > 0;
    if (serverStarted)
    {
        process.signal (SIGTERM);
        if (process.wait (5000) < 0)
            process.kill();
    }
    // A server that ended (and was reaped above) removed its shared-memory
    // segments and semaphores itself: nothing is left to wait for.
    if (anchor.pid() > 0)
        anchor.kill();
}

bool JackServer::isRunning() { return process.isRunning(); }

namespace
{
void holdForClose (JackCloseHold* hold)
{
    if (! hold->wanted.load())
        return;
    hold->held.store (true);
    for (;;)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));   // ended there by the close
}

void onPortRegistration (jack_port_id_t, int, void* arg)
{
    holdForClose (static_cast<JackCloseHold*> (arg));
}

void onPortRename (jack_port_id_t, const char*, const char*, void* arg)
{
    holdForClose (static_cast<JackCloseHold*> (arg));
}

void onLatency (jack_latency_callback_mode_t, void* arg)
{
    static_cast<JackCloseHold*> (arg)->latencyNotices.fetch_add (1);
}
} // namespace

void watchForClose (void* client, JackCloseHold& hold)
{
    auto* c = (jack_client_t*) client;
    jack_set_port_registration_callback (c, onPortRegistration, &hold);
    jack_set_port_rename_callback (c, onPortRename, &hold);
    jack_set_latency_callback (c, onLatency, &hold);
}

void closeQuietly (void* client, JackCloseHold& hold)
{
    // Out of the graph first, with a port to rename registered meanwhile;
    // then back in, and once the latency notices of that change went by
    // (both of them, then a few quiet cycles), the rename holds the thread.
    auto* c = (jack_client_t*) client;
    jack_deactivate (c);
    auto* port = jack_port_register (c, "closing", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    const int before = hold.latencyNotices.load();
    if (port != nullptr && jack_activate (c) == 0)
    {
        int seen = before, quiet = 0;
        waitUntil ([&]
        {
            const int now = hold.latencyNotices.load();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
            return now >= before + 2 && quiet >= 12;
        }, 1000);
        hold.wanted.store (true);
        if (jack_port_rename (c, port, "closing-now") == 0)
            waitUntil ([&] { return hold.held.load(); }, 3000);
    }
    jack_client_close (c);
}

void startJackThreadsInTime()
{
    jack_set_thread_creator (&platform::createJackThreadOnceItRuns);
}

JackRecorder::JackRecorder (const std::string& clientName, int numInputs, double maxSeconds)
{
    startJackThreadsInTime();
    jack_status_t status {};
    auto* c = jack_client_open (clientName.c_str(), JackNoStartServer, &status);
    if (c == nullptr)
        return;
    client = c;
    rate = (double) jack_get_sample_rate (c);
    capacity = (size_t) (rate * maxSeconds);
    recorded.assign ((size_t) numInputs, std::vector<float> (capacity, 0.0f));
    for (int i = 0; i < numInputs; ++i)
        ports.push_back (jack_port_register (c, ("in_" + std::to_string (i + 1)).c_str(),
                                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    jack_set_process_callback (c, &JackRecorder::processCallback, this);
    watchForClose (c, closeHold);
    jack_activate (c);
}

JackRecorder::~JackRecorder()
{
    if (client != nullptr)
        closeQuietly (client, closeHold);
}

std::string JackRecorder::portName (int index) const
{
    if (client == nullptr || index < 0 || index >= (int) ports.size())
        return {};
    return jack_port_name ((jack_port_t*) ports[(size_t) index]);
}

bool JackRecorder::connectFrom (const std::string& sourcePort, int inputIndex)
{
    if (client == nullptr)
        return false;
    const int r = jack_connect ((jack_client_t*) client, sourcePort.c_str(), portName (inputIndex).c_str());
    return r == 0 || r == EEXIST;
}

bool JackRecorder::isConnectedFrom (const std::string& sourcePort, int inputIndex) const
{
    if (client == nullptr || inputIndex < 0 || inputIndex >= (int) ports.size())
        return false;
    return jack_port_connected_to ((jack_port_t*) ports[(size_t) inputIndex], sourcePort.c_str()) != 0;
}

std::vector<std::string> JackRecorder::findOutputPorts (const std::string& containing) const
{
    std::vector<std::string> names;
    if (client == nullptr)
        return names;
    const char** found = jack_get_ports ((jack_client_t*) client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (found == nullptr)
        return names;
    for (int i = 0; found[i] != nullptr; ++i)
        if (std::string (found[i]).find (containing) != std::string::npos)
            names.emplace_back (found[i]);
    jack_free (found);
    return names;
}

bool JackRecorder::connectFromProgramOutput (const std::string& containing, int inputIndex, int timeoutMs)
{
    std::string first;
    const bool found = waitUntil ([&]
    {
        first.clear();
        for (const auto& port : findOutputPorts (containing))
            if (port.rfind ("system:", 0) != 0 && (first.empty() || port < first))
                first = port;
        return ! first.empty();
    }, timeoutMs);
    return found && connectFrom (first, inputIndex);
}

bool JackRecorder::connectFromProgramOutputs (const std::string& containing, int count, int timeoutMs)
{
    std::vector<std::string> programPorts;
    const bool found = waitUntil ([&]
    {
        programPorts = findOutputPorts (containing);
        std::erase_if (programPorts, [] (const std::string& port) { return port.rfind ("system:", 0) == 0; });
        return (int) programPorts.size() >= count;
    }, timeoutMs);
    if (! found)
        return false;
    std::sort (programPorts.begin(), programPorts.end());
    for (int i = 0; i < count; ++i)
        if (! connectFrom (programPorts[(size_t) i], i))
            return false;
    return true;
}

void JackRecorder::startRecording()
{
    // The process thread resets the write position itself, so a restart
    // never races with a cycle that is writing.
    restartPending = true;
    recording = true;
}

size_t JackRecorder::recordedFrames() const noexcept
{
    return restartPending.load() ? 0 : std::min (written.load(), capacity);
}

void JackRecorder::stopRecording() { recording = false; }

std::vector<float> JackRecorder::channel (int index) const
{
    if (index < 0 || index >= (int) recorded.size())
        return {};
    const auto n = recordedFrames();
    return std::vector<float> (recorded[(size_t) index].begin(), recorded[(size_t) index].begin() + (long) n);
}

// libjack cancels this thread when the client closes, possibly while it is
// still in here: cancellation waits until it is back in libjack's frames.
int JackRecorder::processCallback (unsigned int nframes, void* arg)
{
    int cancelState = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &cancelState);
    const int result = static_cast<JackRecorder*> (arg)->process (nframes);
    pthread_setcancelstate (cancelState, nullptr);
    return result;
}

int JackRecorder::process (unsigned int nframes)
{
    if (! recording.load())
        return 0;
    if (restartPending.load())
    {
        written = 0;
        restartPending = false;
    }
    const auto start = written.load();
    const auto n = std::min<size_t> (nframes, capacity - std::min (capacity, start));
    for (size_t p = 0; p < ports.size(); ++p)
    {
        auto* in = static_cast<const float*> (jack_port_get_buffer ((jack_port_t*) ports[p], nframes));
        std::copy (in, in + n, recorded[p].begin() + (long) start);
    }
    written = start + n;
    return 0;
}

namespace
{
std::pair<size_t, size_t> span (const std::vector<float>& s, size_t from, size_t to)
{
    if (to == 0 || to > s.size())
        to = s.size();
    return { std::min (from, to), to };
}
} // namespace

double rmsOf (const std::vector<float>& samples, size_t from, size_t to)
{
    auto [a, b] = span (samples, from, to);
    if (b <= a)
        return 0.0;
    double sum = 0.0;
    for (size_t i = a; i < b; ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / (double) (b - a));
}

double peakOf (const std::vector<float>& samples, size_t from, size_t to)
{
    auto [a, b] = span (samples, from, to);
    double peak = 0.0;
    for (size_t i = a; i < b; ++i)
        peak = std::max (peak, (double) std::abs (samples[i]));
    return peak;
}

double zeroCrossingFrequency (const std::vector<float>& samples, double sampleRate, size_t from, size_t to)
{
    // The median half-period between interpolated crossings: a short dropout
    // in a recording (a client held back by a loaded machine) moves the
    // median by nothing, where a plain crossing count would read it as a
    // lower pitch.
    auto [a, b] = span (samples, from, to);
    if (b <= a + 1)
        return 0.0;
    std::vector<double> crossings;
    for (size_t i = a + 1; i < b; ++i)
    {
        const float x0 = samples[i - 1], x1 = samples[i];
        if ((x0 < 0.0f) != (x1 < 0.0f) && x0 != x1)
            crossings.push_back ((double) (i - 1) + (double) x0 / (double) (x0 - x1));
    }
    if (crossings.size() < 3)
        return 0.0;
    std::vector<double> halfPeriods;
    halfPeriods.reserve (crossings.size() - 1);
    for (size_t i = 1; i < crossings.size(); ++i)
        halfPeriods.push_back (crossings[i] - crossings[i - 1]);
    auto middle = halfPeriods.begin() + (std::ptrdiff_t) (halfPeriods.size() / 2);
    std::nth_element (halfPeriods.begin(), middle, halfPeriods.end());
    return sampleRate / (2.0 * *middle);
}

double frequencyAfterOnset (const std::vector<float>& samples, double sampleRate)
{
    size_t first = 0;
    while (first < samples.size() && std::abs (samples[first]) < 0.01f)
        ++first;
    const auto from = first + 2400, to = first + 9600;
    return to < samples.size() ? zeroCrossingFrequency (samples, sampleRate, from, to) : 0.0;
}

} // namespace tarvelo::test
