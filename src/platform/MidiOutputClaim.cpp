// MIDI port ids, their keys and the per-user claim of an output.
#include "platform/MidiOutputOps.h"

#include "platform/AppDataPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

namespace tarvelo::platform
{

namespace
{
constexpr std::uint64_t endpointFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t endpointFnvPrime = 0x100000001b3ull;

// Folds the bytes into `hash` and returns the new state, so a later call can carry on from an
// earlier result; a fresh hash starts from endpointFnvBasis.
std::uint64_t endpointFnv1a (std::uint64_t hash, const std::uint8_t* data, size_t size) noexcept
{
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= data[i];
        hash *= endpointFnvPrime;
    }
    return hash;
}

// The low bit is forced on so that a token is never 0, the value ownerThread has while nothing is
// held.
std::uint64_t claimThreadToken() noexcept
{
    return (std::uint64_t) std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1u;
}
} // namespace

bool MidiEndpointId::set (const char16_t* units, int count) noexcept
{
    clear();
    if (units == nullptr || count < 1 || count > maxUnits)
        return false;
    for (int i = 0; i < count; ++i)
    {
        // Low byte first whatever the machine's byte order: the unit 0x0041 is stored as 41 00,
        // and one unit gives a byteLength of 2. Keys hash these bytes, so the order must stay as
        // it is.
        bytes[(size_t) (2 * i)] = (std::uint8_t) (units[i] & 0xFF);
        bytes[(size_t) (2 * i + 1)] = (std::uint8_t) (units[i] >> 8);
    }
    byteLength = (std::uint16_t) (2 * count);
    return true;
}

bool MidiEndpointId::setText (const juce::String& text)
{
    // Copies up to the terminating zero. The length is checked before the cast to int below; an
    // empty text passes that check and is refused by set() for its count of 0.
    const std::u16string units (reinterpret_cast<const char16_t*> (text.toUTF16().getAddress()));
    if (units.size() > (size_t) maxUnits)
    {
        clear();
        return false;
    }
    return set (units.data(), (int) units.size());
}

juce::String MidiEndpointId::toString() const
{
    if (! isValid())
        return {};
    // Rebuilt in a string of its own because the record has no terminator, which the UTF-16
    // pointer below needs to find the end.
    std::u16string units;
    for (int i = 0; i < byteLength / 2; ++i)
        units.push_back ((char16_t) (bytes[(size_t) (2 * i)] | (bytes[(size_t) (2 * i + 1)] << 8)));
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (units.c_str())));
}

bool MidiEndpointId::operator== (const MidiEndpointId& other) const noexcept
{
    // Only the used bytes are compared. The validity checks come first, as they also bound
    // byteLength to the size of the array.
    return isValid() && other.isValid() && byteLength == other.byteLength
           && std::memcmp (bytes.data(), other.bytes.data(), byteLength) == 0;
}

juce::String midiEndpointKey (const MidiEndpointId& id)
{
    const auto hash = id.isValid() ? endpointFnv1a (endpointFnvBasis, id.bytes.data(), id.byteLength) : endpointFnvBasis;
    // Padding keeps the key at 16 digits when the hash has leading zeros. An invalid id gives the
    // bare basis, cbf29ce484222325.
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

juce::String midiOutputMutexName (const MidiEndpointId& id)
{
    return id.isValid() ? "Tarvelo-MidiOut-" + midiEndpointKey (id) : juce::String();
}

void MidiPortInfo::setName (const juce::String& text)
{
    name.fill (0);
    const auto* units = text.toUTF16().getAddress();
    int n = 0;
    // Stops at 255 units, so the last element stays zero and the name is always terminated; a name
    // of 300 units is cut to 255.
    while (n < (int) name.size() - 1 && units[n] != 0)
    {
        name[(size_t) n] = (char16_t) units[n];
        ++n;
    }
    nameLength = (std::uint16_t) n;
}

std::array<std::uint8_t, 16> jackClientContainerId (const juce::String& clientName)
{
    const juce::String tagged = "jack-client:" + clientName;
    const auto* text = reinterpret_cast<const std::uint8_t*> (tagged.toRawUTF8());
    const auto size = tagged.getNumBytesAsUTF8();
    const auto first = endpointFnv1a (endpointFnvBasis, text, size);
    const std::uint8_t salt[] = { 'c', 'o', 'n', 't', 'a', 'i', 'n', 'e', 'r' };
    // The second half continues from the first through the salt and the text again, so that it
    // differs from a plain repeat. Its low byte lands in out[8], which is therefore odd.
    const auto second = endpointFnv1a (endpointFnv1a (first, salt, sizeof (salt)), text, size) | 1u; // never all zero
    std::array<std::uint8_t, 16> out {};
    for (int i = 0; i < 8; ++i)
    {
        out[(size_t) i] = (std::uint8_t) (first >> (8 * i));
        out[(size_t) (8 + i)] = (std::uint8_t) (second >> (8 * i));
    }
    return out;
}

MidiOutputClaim::MidiOutputClaim() : folder (appDataRoot()) {}

MidiOutputClaim::MidiOutputClaim (juce::File f) : folder (std::move (f)) {}

// A held claim keeps its descriptor (and so its lock) until the process ends.
MidiOutputClaim::~MidiOutputClaim() = default;

int MidiOutputClaim::tryAcquire (const MidiEndpointId& id)
{
    // One object claims one output at a time: a second call while it holds any claim answers
    // error, even for the same id.
    if (held || descriptor >= 0)
        return error;
    const auto name = midiOutputMutexName (id);
    if (name.isEmpty())
        return error;
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return error;
    const auto path = folder.getChildFile (name + ".lock").getFullPathName();
    // A descriptor of its own: flock() excludes other open files of the same
    // process too, so a second claim here is busy, as in another process.
    const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return error;
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Saved first, because close() may overwrite errno and a busy output would then be
        // reported as an error.
        const int reason = errno;
        ::close (fd);
        return reason == EWOULDBLOCK ? busy : error;
    }
    descriptor = fd;
    ownerThread = claimThreadToken();
    held = true;
    return acquired;
}

bool MidiOutputClaim::release()
{
    // Only the thread that took the claim can give it back; from another thread the claim stays
    // held and the answer is false.
    if (! held || ownerThread != claimThreadToken())
        return false;
    ::flock (descriptor, LOCK_UN);
    ::close (descriptor);
    // Back to the initial state, so the object can claim again. The lock file stays on disk: were
    // it deleted, a process locking a new file of that name would not notice a lock on the old
    // one.
    descriptor = -1;
    ownerThread = 0;
    held = false;
    return true;
}

} // namespace tarvelo::platform
