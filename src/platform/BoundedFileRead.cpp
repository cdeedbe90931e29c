/*
 * The path is opened first and the type and size are then taken from the open descriptor, so they
 * describe the very file that is read, even if the path is replaced meanwhile. The size check
 * refuses early, and the read loop counts again because a file can grow.
 */
#include "platform/BoundedFileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo::platform
{

BoundedFileReadStatus readRegularFileBounded (const juce::File& file, std::size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return BoundedFileReadStatus::notRegularFile;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return BoundedFileReadStatus::notRegularFile;
    }
    if (info.st_size < 0 || (std::uint64_t) info.st_size > (std::uint64_t) maxBytes)
    {
        ::close (fd);
        return BoundedFileReadStatus::tooLarge;
    }

    bytes.reserve ((std::size_t) info.st_size);
    char buffer[16384];
    auto status = BoundedFileReadStatus::ok;
    while (bytes.size() <= maxBytes)
    {
        // The one byte asked for beyond the limit tells a full file from a longer one: with
        // maxBytes 10 and 10 bytes held, end of file gives ok, while an 11th byte gives tooLarge.
        const auto wanted = std::min (sizeof (buffer), maxBytes + 1 - bytes.size());
        const auto n = ::read (fd, buffer, wanted);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            status = BoundedFileReadStatus::readFailed;
        if (n <= 0)
            break;
        bytes.append (buffer, (std::size_t) n);
    }
    ::close (fd);
    if (status == BoundedFileReadStatus::ok && bytes.size() > maxBytes)
        status = BoundedFileReadStatus::tooLarge;
    if (status != BoundedFileReadStatus::ok)
        bytes.clear();
    return status;
}

} // namespace tarvelo::platform
