#pragma once

// What a test's JACK recorder heard last: the level and pitch of the most
// recent 0.2 s on one of its inputs, for tests that follow the program's
// output while it plays, pauses and moves.
#include "AppTestSupport.h"

#include "support/JackServer.h"

namespace tarvelo::test
{

struct RecentlyHeardSound
{
    double rms = 0.0, peak = 0.0, hz = 0.0;
};

// Nothing (all zero) until the input holds 0.2 s.
inline RecentlyHeardSound recentlyHeard (const JackRecorder& recorder, int input)
{
    const auto samples = recorder.channel (input);
    const size_t window = (size_t) (deviceRate / 5);
    if (samples.size() < window)
        return {};
    const auto from = samples.size() - window;
    return { rmsOf (samples, from, samples.size()), peakOf (samples, from, samples.size()),
             zeroCrossingFrequency (samples, deviceRate, from, samples.size()) };
}

} // namespace tarvelo::test
