#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo::platform
{

// How much more address space this process may map under its own limit
// (RLIMIT_AS, as a memory-capped launch sets it): the soft limit less the
// process's current virtual size. False when the process has no such limit.
bool readAddressSpaceHeadroom (std::uint64_t& bytes);

// The "VmSize:" figure of a /proc/PID/status text, in bytes.
bool parseVmSizeBytes (const juce::String& statusText, std::uint64_t& bytes);

} // namespace tarvelo::platform
