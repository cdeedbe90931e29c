#pragma once

// The steps of a whole-program test whose JACK server is ended under the
// program and started again: the server ended until the program noticed,
// and a recorder that follows the program's client through its watchdog's
// reopening of the device and records a stretch without a break. In a
// namespace of their own, so that a test file of the same unity batch may
// keep functions of these names.

#include "support/JackServer.h"

#include "ProgramUnderTest.h"

#include <csignal>
#include <string>

namespace tarvelo::test::outage
{

// The recorder linked to the program's `port`, linked again when the
// program's client was replaced (its watchdog reopens the device).
inline bool linkedToProgram (JackRecorder& recorder, const std::string& port)
{
    return recorder.isConnectedFrom (port, 0)
        || (! recorder.findOutputPorts (port).empty() && recorder.connectFrom (port, 0) && recorder.isConnectedFrom (port, 0));
}

// Records `frames` from `port` with the recorder linked all through: a
// stretch during which the program's client was replaced is recorded again
// (at most five times); false when none was whole.
inline bool recordWithoutABreak (JackRecorder& recorder, const std::string& port, size_t frames)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (! pollProgramUntil ([&] { return linkedToProgram (recorder, port); }))
            return false;
        recorder.startRecording();
        if (! pollProgramUntil ([&] { return recorder.recordedFrames() >= frames; }))
            return false;
        if (recorder.isConnectedFrom (port, 0))
            return true;
    }
    return false;
}

// Ends the JACK server under the program; true once the program noticed
// (its JACK client lost the server, or its watchdog saw the callbacks stop).
inline bool endServerUntilNoticed (JackServer& server, ProgramUnderTest& program)
{
    ::kill (server.pid(), SIGTERM);
    server.stop();
    return pollProgramUntil ([&]
    {
        const auto log = program.log();
        return log.contains ("[audio.jack] server lost") || log.contains ("audio.recovery.heartbeat_stall_detected");
    });
}

// True when the program's last audio status line says its device works: once
// the server is back, when the program has reopened its device.
inline bool deviceWorkingAgain (const ProgramUnderTest& program)
{
    juce::String last;
    for (const auto& line : juce::StringArray::fromLines (program.log()))
        if (line.startsWith ("[audio.status] Audio: "))
            last = line;
    return last.endsWith ("(working)");
}

} // namespace tarvelo::test::outage
