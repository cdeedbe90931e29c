#pragma once

#include "support/ChildProcess.h"
#include "support/MachineSlot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelo::test
{

// A real JACK server with the dummy driver, under a name of its own, for
// audio-device tests. start() also sets JACK_DEFAULT_SERVER for this process:
// JUCE reaches only that server, so call it before JUCE first scans devices.
class JackServer final
{
public:
    struct Options
    {
        int sampleRate = 48000;
        int period = 256;
        int playbackChannels = 8;
        int captureChannels = 0;
        // The dummy driver's wait between cycles in microseconds; 0 keeps
        // its default, one period (real time). A shorter wait runs the
        // server faster than real time.
        int waitMicroseconds = 0;
        // Synchronous mode (-S): each cycle waits until every client has run
        // it. In the default mode a client that is late on a busy machine
        // skips cycles, and the MIDI events other clients wrote to it in
        // those cycles are gone; tests that count every MIDI message use
        // this. Not for tests that stop a client (SIGSTOP): the server would
        // then wait for it every cycle.
        bool synchronous = false;
    };

    JackServer();
    explicit JackServer (Options);
    ~JackServer();

    static bool available(); // jackd is installed

    bool start();           // starts and waits until it answers (up to 40 s a try)
    void stop();            // SIGTERM by pid, then waits; SIGKILL if needed
    bool restart() { stop(); return start(); }
    bool isRunning();

    const std::string& name() const noexcept { return serverName; }
    const Options& options() const noexcept { return opts; }
    pid_t pid() const noexcept { return process.pid(); }

private:
    Options opts;
    std::string serverName;
    ChildProcess process;
    ChildProcess anchor; // support/anchor/JackAnchor.cpp, while the server runs
    // JACK keeps the servers of one user in one shared registry in
    // /dev/shm; with two or three test servers up at once, a client of one
    // of them failed to open now and then (JackServerError, or "No JACK
    // server running" just after the server answered). One test server runs
    // at a time; the others wait for the slot (CTest's "jack-server" lock
    // keeps them from waiting inside one run, tests/TestSchedule.cmake).
    // A test process with a /dev/shm of its own (isolateSharedMemory) has a
    // registry of its own and takes no slot.
    MachineSlot slot { "jack-server", 1 };
};

// The close of a JACK client of the test's own process. libjack's close
// cancels the client's notification thread wherever it is, and a thread
// cancelled while it handles another client's arrival leaves a lock of
// libjack's held: every later close in this process then waits forever. So
// the thread is first held in a callback of ours, where it holds nothing:
// watchForClose() before the client is activated, then closeQuietly(). A
// held thread answers nothing, and the server stops for two seconds on each
// notice that wants an answer: a client with a process callback is in the
// graph, and every change of the graph (a port's registration among them)
// sends it two latency notices. So the hold is a rename of a port of the
// client's own (which changes no graph), once the latency notices of its
// last change went by.
struct JackCloseHold
{
    std::atomic<bool> wanted { false };
    std::atomic<bool> held { false };
    std::atomic<int> latencyNotices { 0 };
};
void watchForClose (void* client, JackCloseHold& hold);
// Lets libjack's threads of this process start as the program's do (see
// platform::createJackThreadOnceItRuns): on a busy machine a thread that
// started late failed the test client's activation, which went unnoticed
// and left the client deaf. Call before opening a client.
void startJackThreadsInTime();
void closeQuietly (void* client, JackCloseHold& hold);

// A JACK client of the test with input ports, which records what it receives.
// Connect its ports to the program's output ports (or let JUCE see it as an
// output device: JUCE lists clients with input ports as output devices).
class JackRecorder final
{
public:
    JackRecorder (const std::string& clientName, int numInputs, double maxSeconds = 30.0);
    ~JackRecorder();

    bool isOpen() const noexcept { return client != nullptr; }
    std::string portName (int index) const; // "client:in_1" …

    // Connects one of our inputs to a source port ("tarvelo:out_1").
    bool connectFrom (const std::string& sourcePort, int inputIndex);
    // Whether that connection is there now: a source port that went and
    // came back under the same name (a client replaced) is not connected.
    bool isConnectedFrom (const std::string& sourcePort, int inputIndex) const;
    // All output ports of the server whose names contain the text.
    std::vector<std::string> findOutputPorts (const std::string& containing) const;

    // Waits for an output port of another client than the server's own
    // "system" whose name contains the text, then connects the first of them
    // (in name order) to one of our inputs. False when none came in time.
    bool connectFromProgramOutput (const std::string& containing, int inputIndex, int timeoutMs);
    // Waits for `count` such output ports and connects them, in name order,
    // to our inputs 0 .. count - 1 (all of a program's channels, say). False
    // when fewer came in time or a connection failed.
    bool connectFromProgramOutputs (const std::string& containing, int count, int timeoutMs);

    // Starts (or restarts) recording from frame 0 at the next JACK cycle.
    void startRecording();
    void stopRecording();
    // Frames recorded so far (0 until the restart has taken effect).
    size_t recordedFrames() const noexcept;
    // Recorded samples of one input channel.
    std::vector<float> channel (int index) const;
    double sampleRate() const noexcept { return rate; }

private:
    static int processCallback (unsigned int nframes, void* arg);
    int process (unsigned int nframes);

    void* client = nullptr;
    JackCloseHold closeHold;
    std::vector<void*> ports;
    std::vector<std::vector<float>> recorded;
    std::atomic<size_t> written { 0 };
    std::atomic<bool> recording { false };
    std::atomic<bool> restartPending { false };
    size_t capacity = 0;
    double rate = 48000.0;
};

// Level and frequency helpers for recorded signals.
double rmsOf (const std::vector<float>& samples, size_t from = 0, size_t to = 0);
double peakOf (const std::vector<float>& samples, size_t from = 0, size_t to = 0);
// Estimated frequency from zero crossings.
double zeroCrossingFrequency (const std::vector<float>& samples, double sampleRate, size_t from = 0, size_t to = 0);
// The frequency of the sound that starts first in a recording (from 50 ms
// to 200 ms after it rises above silence at 48 kHz); 0 when too little of
// it was recorded.
double frequencyAfterOnset (const std::vector<float>& samples, double sampleRate);

} // namespace tarvelo::test
