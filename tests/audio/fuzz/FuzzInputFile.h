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
    static const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("tarvelo-fuzz-" + juce::String (getpid()) + extension);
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
