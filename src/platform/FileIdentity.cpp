#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace tarvelo::platform
{

FileIdentity fileIdentityOf (const juce::File& file)
{
    if (file == juce::File())
        return {};
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return { static_cast<std::uint64_t> (info.st_dev), static_cast<std::uint64_t> (info.st_ino), true };
}

bool sameFileIdentity (const FileIdentity& a, const FileIdentity& b) noexcept
{
    return a.valid && b.valid && a == b;
}

} // namespace tarvelo::platform
