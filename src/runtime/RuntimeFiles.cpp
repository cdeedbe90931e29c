/*
 * Turns enum values, times and JSON records into the text that program instances share through
 * files, and back again. A write goes through runtimeFileBytes to an atomic replace of the target;
 * a read passes a size cap, the removal of zero bytes and the JSON parser, and the json getters
 * then pick out values with defaults. Bad input comes back as a result code, a fallback or 0. The
 * state kept between calls is the mutex-guarded sets of problems already logged.
 */
#include "runtime/RuntimeFiles.h"

#include "platform/AtomicFileWrite.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo
{
namespace
{
template <typename Enum, std::size_t N>
juce::String nameOf (Enum value, const std::array<const char*, N>& names)
{
    const auto i = (std::int32_t) value;
    return names[(i >= 0 && (std::size_t) i < N) ? (std::size_t) i : 0];
}

// The index of `name` in the list, ignoring case; -1 for a name not in it.
template <std::size_t N>
int indexOfName (const juce::String& name, const std::array<const char*, N>& names)
{
    for (std::size_t i = 0; i < N; ++i)
        if (name.equalsIgnoreCase (names[i]))
            return (int) i;
    return -1;
}

template <typename Enum, std::size_t N>
Enum valueOf (const juce::String& name, const std::array<const char*, N>& names)
{
    const auto i = indexOfName (name, names);
    return (Enum) (i < 0 ? 0 : i);
}

// A value of a file: a name in the list (ignoring case), else the fallback,
// logged with the file, the key and the value found.
template <typename Enum, std::size_t N>
Enum valueOf (const juce::String& name, const std::array<const char*, N>& names, Enum fallback,
              const juce::File& file, const juce::String& key)
{
    const auto i = indexOfName (name, names);
    if (i >= 0)
        return (Enum) i;
    // Once per file, key and value: a profile is read again at every change.
    static std::mutex lock;
    static std::set<std::string> reported;
    {
        const std::lock_guard<std::mutex> hold (lock);
        // Bounds the memory of a long run. The test comes before the insert, so the set holds at
        // most 4097 keys, and after a clear a known problem is logged once more.
        if (reported.size() > 4096)
            reported.clear();
        if (! reported.insert ((file.getFullPathName() + '\n' + key + '\n' + name).toStdString()).second)
            return fallback;
    }
    juce::Logger::writeToLog ("[runtime.file] unknown value key=" + key + " value=\"" + name + "\" used="
                              + nameOf (fallback, names) + " path=" + file.getFullPathName());
    return fallback;
}

// In these four tables the position is the enum's number and the text is what files hold.
// Reordering one without its enum swaps meanings, and renaming an entry makes records written
// earlier read as unknown. A list shorter than its array size would leave null pointers at the
// end.
constexpr std::array<const char*, 5> lockModeNames { "none", "read_write", "read_only", "playback_only",
                                                     "temporary_copy" };
constexpr std::array<const char*, 7> modeNames { "normal", "read_only", "playback_only", "emergency",
                                                 "protected", "edit_copy", "monitor_only" };
constexpr std::array<const char*, 5> actionNames { "independent", "status_only", "stop_others",
                                                   "pause_others", "duck_others" };
constexpr std::array<const char*, 3> protectionNames { "normal", "protected", "emergency" };

// Bad files already reported, keyed by path, size and modification time, so
// a file read at every heartbeat is logged once until its content changes.
void reportBadFileOnce (const juce::File& file, std::int64_t size, std::int64_t modified, const char* reason)
{
    static std::mutex lock;
    static std::set<std::string> reported;
    const auto key = file.getFullPathName().toStdString() + '\n' + std::to_string (size) + '\n'
                   + std::to_string (modified);
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (reported.size() > 4096)
            reported.clear();
        if (! reported.insert (key).second)
            return;
    }
    juce::Logger::writeToLog ("[runtime.file] ignored reason=" + juce::String (reason) + " bytes="
                              + juce::String (size) + " path=" + file.getFullPathName());
}
} // namespace

juce::String lockModeName (LockMode v) { return nameOf (v, lockModeNames); }
juce::String instanceModeName (InstanceMode v) { return nameOf (v, modeNames); }
juce::String coordinationActionName (CoordinationAction v) { return nameOf (v, actionNames); }
juce::String protectionLevelName (InstanceProtectionLevel v) { return nameOf (v, protectionNames); }

LockMode lockModeFromName (const juce::String& n) { return valueOf<LockMode> (n, lockModeNames); }
InstanceMode instanceModeFromName (const juce::String& n) { return valueOf<InstanceMode> (n, modeNames); }
CoordinationAction coordinationActionFromName (const juce::String& n) { return valueOf<CoordinationAction> (n, actionNames); }
InstanceProtectionLevel protectionLevelFromName (const juce::String& n) { return valueOf<InstanceProtectionLevel> (n, protectionNames); }

CoordinationAction coordinationActionFromName (const juce::String& n, CoordinationAction fallback,
                                               const juce::File& file, const juce::String& key)
{
    return valueOf (n, actionNames, fallback, file, key);
}

InstanceProtectionLevel protectionLevelFromName (const juce::String& n, InstanceProtectionLevel fallback,
                                                 const juce::File& file, const juce::String& key)
{
    return valueOf (n, protectionNames, fallback, file, key);
}

std::int64_t runtimeNowMs()
{
    return juce::Time::currentTimeMillis();
}

juce::String formatRuntimeTime (std::int64_t ms)
{
    auto seconds = (std::time_t) (ms / 1000);
    auto millis = (int) (ms % 1000);
    // Division truncates toward zero, so a time before 1970 needs a borrow: -250 ms gives 0 s and
    // -250 ms, which becomes -1 s and 750 ms.
    if (millis < 0)
    {
        millis += 1000;
        --seconds;
    }
    std::tm local {};
    ::localtime_r (&seconds, &local);

    char text[64];
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                   local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    juce::String result (text);

    const long offsetMinutes = local.tm_gmtoff / 60;
    if (offsetMinutes == 0)
        return result + "Z";
    // tm_gmtoff counts seconds east of UTC: -12600 gives -210 minutes, then 210, printed as
    // "-03:30". The sign is taken from offsetMinutes, as the absolute value has lost it.
    const int absMinutes = (int) (std::labs (offsetMinutes) % (24 * 60));
    char offset[32];
    std::snprintf (offset, sizeof (offset), "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                   absMinutes / 60, absMinutes % 60);
    return result + juce::String (offset);
}

std::int64_t parseRuntimeTime (const juce::String& text)
{
    if (text.trim().isEmpty())
        return 0;
    // The offset in the text is applied, so 18:04+01:00 and 17:04Z of the same day give the same
    // result in any reader's time zone.
    return juce::Time::fromISO8601 (text.trim()).toMilliseconds();
}

RuntimeFileRead readRuntimeJsonFile (const juce::File& file, juce::var& result)
{
    // Cleared first, so every return other than ok leaves the caller with a void value rather than
    // an earlier record.
    result = juce::var();
    // O_NONBLOCK keeps the open of a named pipe without a writer from waiting; the check on the
    // descriptor below then turns it away. Any failure to open counts as missing, a denied
    // permission included.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return RuntimeFileRead::missing;

    struct stat info {};
    // Type and size are taken from the open descriptor, so they belong to the file being read even
    // when a rename replaces the path meanwhile.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return RuntimeFileRead::missing;
    }
    const auto modified = (std::int64_t) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    if (info.st_size > maxRuntimeFileBytes)
    {
        ::close (fd);
        reportBadFileOnce (file, info.st_size, modified, "too_large");
        return RuntimeFileRead::tooLarge;
    }

    // Read one byte past the cap, in case the file grew after fstat.
    std::string bytes;
    char buf[8192];
    bool readFailed = false;
    // With full reads, a file of exactly 65536 bytes fills the cap in eight rounds, and the ninth
    // returns 0 and ends the loop. If the ninth brings data, the total passes the cap and the file
    // is refused below.
    while ((std::int64_t) bytes.size() <= maxRuntimeFileBytes)
    {
        const auto n = ::read (fd, buf, sizeof (buf));
        if (n < 0 && errno == EINTR)
            continue;
        // An error keeps the bytes read so far but sets the flag, so a partial text isn't parsed
        // even if it would be valid JSON.
        if (n < 0)
            readFailed = true;
        if (n <= 0)
            break;
        bytes.append (buf, (std::size_t) n);
    }
    ::close (fd);
    if ((std::int64_t) bytes.size() > maxRuntimeFileBytes)
    {
        reportBadFileOnce (file, (std::int64_t) bytes.size(), modified, "too_large");
        return RuntimeFileRead::tooLarge;
    }

    std::erase (bytes, '\0');
    juce::var parsed;
    // A void result comes from text without a value, such as an empty file. An array still counts
    // as ok; the json getters answer it with their fallbacks.
    if (readFailed
        || ! juce::JSON::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), parsed).wasOk()
        || parsed.isVoid())
    {
        reportBadFileOnce (file, info.st_size, modified, "malformed");
        return RuntimeFileRead::malformed;
    }
    result = parsed;
    return RuntimeFileRead::ok;
}

bool writeJsonFileAtomically (const juce::File& target, const juce::var& value, bool syncToDisk)
{
    if (target == juce::File())
        return false;
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    const auto bytes = runtimeFileBytes (value);
    juce::String error;
    return platform::writeBytesAtomically (target, bytes.data(), bytes.size(), error, syncToDisk);
}

std::string runtimeFileBytes (const juce::var& value)
{
    const auto text = juce::JSON::toString (value, true);
    // The UTF-8 byte count leaves out the string's terminator, so the zero appended next is the
    // only one: 300 bytes of text make 301.
    std::string bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    bytes.push_back ('\0');
    return bytes;
}

std::int64_t jsonInt64 (const juce::var& object, const juce::Identifier& key, std::int64_t fallback)
{
    // The fallback covers an absent key or a non-object. A present value of another type is
    // converted by juce::var instead: the text "12" gives 12, and "abc" gives 0 whatever the
    // fallback.
    if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (key))
        return (std::int64_t) (juce::int64) o->getProperty (key);
    return fallback;
}

std::int32_t jsonInt32 (const juce::var& object, const juce::Identifier& key, std::int32_t fallback)
{
    if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (key))
        return (std::int32_t) (int) o->getProperty (key);
    return fallback;
}

juce::String jsonString (const juce::var& object, const juce::Identifier& key, const juce::String& fallback)
{
    if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (key))
        return o->getProperty (key).toString();
    return fallback;
}

std::int64_t jsonTime (const juce::var& object, const juce::Identifier& key)
{
    return parseRuntimeTime (jsonString (object, key));
}

bool sameHostOrUnknown (const juce::String& a, const juce::String& b)
{
    // An empty host can't prove another computer, so it matches: "" and "desk" count as the same,
    // "desk" and "stage" do not.
    return a.isEmpty() || b.isEmpty() || a.equalsIgnoreCase (b);
}

} // namespace tarvelo
