#pragma once

#include <array>
#include <atomic>

namespace tarvelo
{

// Where the audio thread hands one processed bus pair for an auxiliary output
// device (AuxOutputRing is the one the program uses). write() runs on the
// primary device's audio thread: it must not lock, wait or allocate; it takes
// at most 8192 frames per call and returns the frames it kept.
class IAuxOutputTap
{
public:
    virtual ~IAuxOutputTap() = default;
    virtual int write (const float* left, const float* right, int frames) noexcept = 0;
};

// One tap per bus (0 Master .. 5 Matrix 4). The message thread stores with
// release, the audio thread loads with acquire; null means no tap.
using AuxTapArray = std::array<std::atomic<IAuxOutputTap*>, 6>;

} // namespace tarvelo
