// Usage: tarvelo_decode_helper <file> <device-rate> <headroom-mib>
// Caps its own address space at its current size plus <headroom-mib> MiB
// (RLIMIT_AS), then decodes <file> whole at <device-rate> as a preload does.
// Prints every log line, then "frames=<n>" or "frames=none", and exits 0:
// the process outlives whatever the decode met. Exit code 2 on bad usage,
// 3 when the cap could not be set.
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/SampleDecoding.h"
#include "platform/MemoryLimits.h"
#include "platform/ProcessInfo.h"

#include <iostream>

#include <sys/resource.h>

namespace
{
struct PrintingLogger final : juce::Logger
{
    void logMessage (const juce::String& message) override { std::cout << message << std::endl; }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const juce::File file (argv[1]);
    const double rate = juce::String (argv[2]).getDoubleValue();
    const auto headroom = (std::uint64_t) juce::String (argv[3]).getLargeIntValue() * 1024 * 1024;

    PrintingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    juce::AudioFormatManager formats;
    tarvelo::registerAudioFormatSet (formats);

    std::uint64_t size = 0;
    if (! tarvelo::platform::parseVmSizeBytes (tarvelo::platform::readKernelTextFile ("/proc/self/status"), size))
        return 3;
    const rlimit cap { (rlim_t) (size + headroom), (rlim_t) (size + headroom) };
    if (setrlimit (RLIMIT_AS, &cap) != 0)
        return 3;

    const auto buffer = tarvelo::decodeFullSampleBuffer (formats, file, rate);
    std::cout << "frames=" << (buffer != nullptr ? std::to_string (buffer->audio.getNumSamples()) : std::string ("none"))
              << std::endl;
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
