#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Where a package keeps the media files it carries.
inline constexpr const char* packageMediaFolder = "media/assets/";

// The form of a media path that names its entry path: every "\" as "/",
// ASCII letters lower-cased. It decides only the entry path's folder; whether two paths
// name one file is the media library's source-path key, handed in by the
// caller.
juce::String packageMediaHashKey (const juce::String& path);

// A file name as a package entry may hold it: the characters
// " # @ , ; : < > * ^ | ? \ / and every control character dropped, then cut
// to 128 characters, keeping an extension whose full stop lies within the
// last 12 (and not first). A name with nothing left is "media".
juce::String makeLegalPackageFileName (const juce::String& name);

// The eight lower-case hex digits of the key's 64-bit hash (h = 101 * h +
// code point, wrapping), padded with "0" on the left.
juce::String packageMediaFolderName (const juce::String& hashKey);

// "media/assets/" + packageMediaFolderName (key) + "/" + the legal file name.
juce::String packageMediaEntryPath (const juce::String& hashKey, const juce::String& fileName);

// The part of a manifest item's entry path after "media/assets/" when the
// path is safe (isSafePackageEntryPath) and lies there; else empty text.
juce::String usableMediaEntryRemainder (const juce::String& packagePath);

} // namespace tarvelo
