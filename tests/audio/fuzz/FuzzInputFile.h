#pragma once

// The walks under test open their own files, so each fuzz input is written
// to one temporary file per process first.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

namespace tarvelo::fuzz
{

inline juce::File writeFuzzInput (const std::uint8_t* data, std::size_t size, const char* extension)
{
    // Memory-backed when the system has /dev/shm: a write per input is cheap.
    static const juce::File folder = juce::File ("/dev/shm").isDirectory()
                                         ? juce::File ("/dev/shm")
                                         : juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Removed again when the fuzzer exits.
    struct RemovedAtExit
    {
        juce::File file;
        ~RemovedAtExit() { file.deleteFile(); }
    };
    static const RemovedAtExit input { folder.getChildFile ("tarvelo-fuzz-" + juce::String (getpid()) + extension) };
    const juce::File& file = input.file;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
    {
        for (std::size_t done = 0; done < size;)
        {
            const auto n = ::write (fd, data + done, size - done);
            if (n <= 0)
                break;
            done += (std::size_t) n;
        }
        ::close (fd);
    }
    return file;
}

} // namespace tarvelo::fuzz
