#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace tarvelo
{

// What every runtime file shared between instances has in common: the value
// lists written by name, the time text, and the file encoding (one line of
// JSON followed by exactly one zero byte, no line feed, replaced whole).

enum class InstanceMode : std::int32_t
{
    normal = 0,
    readOnly = 1,
    playbackOnly = 2,
    emergency = 3,
    protected_ = 4,
    editCopy = 5,
    monitorOnly = 6
};

enum class CoordinationAction : std::int32_t
{
    independent = 0,
    statusOnly = 1,
    stopOthers = 2,
    pauseOthers = 3,
    duckOthers = 4
};

enum class InstanceProtectionLevel : std::int32_t
{
    normal = 0,
    protected_ = 1,
    emergency = 2
};

// How a Set lock holder uses the Set.
enum class LockMode : std::int32_t
{
    none = 0,
    readWrite = 1,
    readOnly = 2,
    playbackOnly = 3,
    temporaryCopy = 4
};

// Names as written in files; a value outside the list gives the name of 0.
juce::String lockModeName (LockMode);
juce::String instanceModeName (InstanceMode);
juce::String coordinationActionName (CoordinationAction);
juce::String protectionLevelName (InstanceProtectionLevel);

// Names match ignoring case ("Protected" is "protected"); a missing or
// unknown name gives value 0.
LockMode lockModeFromName (const juce::String&);
InstanceMode instanceModeFromName (const juce::String&);
CoordinationAction coordinationActionFromName (const juce::String&);
InstanceProtectionLevel protectionLevelFromName (const juce::String&);

// The same for a value read from `file` under `key`: an unknown name gives
// `fallback` and a log line "[runtime.file] unknown value" with the key,
// the value, the value used and the file.
CoordinationAction coordinationActionFromName (const juce::String&, CoordinationAction fallback,
                                               const juce::File& file, const juce::String& key);
InstanceProtectionLevel protectionLevelFromName (const juce::String&, InstanceProtectionLevel fallback,
                                                 const juce::File& file, const juce::String& key);

// Milliseconds since 1970-01-01 UTC from the system clock.
std::int64_t runtimeNowMs();

// Local time with milliseconds and the UTC offset ("Z" for a zero offset),
// e.g. 2026-03-01T18:04:05.120+01:00.
juce::String formatRuntimeTime (std::int64_t msSinceEpoch);

// ISO 8601 text back to milliseconds; text that does not parse gives 0.
std::int64_t parseRuntimeTime (const juce::String& text);

// Records of other instances are outside input: at most this many bytes are
// read, and a larger file counts as absent.
constexpr std::int64_t maxRuntimeFileBytes = 64 * 1024;

enum class RuntimeFileRead
{
    ok,
    missing,
    tooLarge,
    malformed // unreadable, or not JSON
};

// Reads a runtime file: the bytes with every zero byte dropped, parsed as
// JSON. A file that is too large or malformed is logged to the debug log,
// once per file content (not at every heartbeat that reads it again).
RuntimeFileRead readRuntimeJsonFile (const juce::File& file, juce::var& result);

// Writes the value as one line of JSON plus one zero byte through a hidden
// temporary file in the target's folder that then replaces the target.
// Creates the parent folder when missing. False for an empty target.
// syncToDisk false only for heartbeat rewrites (see writeBytesAtomically).
bool writeJsonFileAtomically (const juce::File& target, const juce::var& value, bool syncToDisk = true);

// The bytes such a file holds: the single-line JSON text and one zero byte.
std::string runtimeFileBytes (const juce::var& value);

// True for a JSON object (juce::var counts arrays as objects too).
inline bool isJsonObject (const juce::var& v) { return v.getDynamicObject() != nullptr; }

// Integer, text and time values of a JSON object, with a default when the
// key is absent.
std::int64_t jsonInt64 (const juce::var& object, const juce::Identifier& key, std::int64_t fallback = 0);
std::int32_t jsonInt32 (const juce::var& object, const juce::Identifier& key, std::int32_t fallback = 0);
juce::String jsonString (const juce::var& object, const juce::Identifier& key, const juce::String& fallback = {});
std::int64_t jsonTime (const juce::var& object, const juce::Identifier& key);

// Same computer for the purpose of liveness: true when either host is empty
// or both are equal ignoring case.
bool sameHostOrUnknown (const juce::String& a, const juce::String& b);

// Records older than this without a heartbeat are treated as gone (together
// with a process that is no longer running).
constexpr std::int64_t staleHeartbeatMs = 30000;

} // namespace tarvelo
