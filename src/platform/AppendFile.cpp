/*
 * Holds one append-mode descriptor across records, with -1 meaning closed, so append refuses to
 * run before a successful open.
 */
#include "platform/AppendFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvelo::platform
{

bool AppendOnlyFile::open (const juce::File& file)
{
    close();
    do
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd >= 0;
}

void AppendOnlyFile::close()
{
    if (fd >= 0)
        ::close (fd);
    // Resetting to -1 lets the destructor run after an explicit close without closing a descriptor
    // number that has since been reused.
    fd = -1;
}

bool AppendOnlyFile::append (const void* data, std::size_t size)
{
    if (fd < 0)
        return false;
    if (size == 0)
        return true;
    for (;;)
    {
        const auto n = ::write (fd, data, size);
        // Interrupted before any byte was written, so repeating cannot duplicate data.
        if (n < 0 && errno == EINTR)
            continue;
        return n == (ssize_t) size;
    }
}

bool appendRecordToFile (const juce::File& file, const void* data, std::size_t size)
{
    AppendOnlyFile out;
    return out.open (file) && out.append (data, size);
}

} // namespace tarvelo::platform
