#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// File names made from operator text (Set names, collection names) and the
// folders Sets live in. Free functions, any thread.

// Longest name, in UTF-8 bytes, that sanitizeFileName and
// historyExportBaseName give. Linux allows 255 bytes per name (NAME_MAX);
// this leaves room for every suffix the program adds to a base name (".tarvelo"
// plus ".tmp", a package extension, " History.json" plus the atomic writer's
// ".tmp-<uuid>" part).
inline constexpr int maxFileNameBaseBytes = 150;

// Operator text as a file name: trimmed; each of  " * / : < > ? \ |  and every
// control character (U+0000 to U+001F, U+007F) replaced by "_"; trimmed again;
// trailing dots and spaces dropped; "_" appended to a reserved device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, whole name, any case); cut to 100
// characters and to maxFileNameBaseBytes bytes at a character boundary, then
// trimmed. Empty when nothing usable remains.
juce::String sanitizeFileName (const juce::String& text);

// sanitizeFileName (setName), else sanitizeFileName (fallback), else
// "Untitled Set".
juce::String defaultPackageFileName (const juce::String& setName, const juce::String& fallback);

// Base name of a Set history export file: the Set name cleaned as by
// sanitizeFileName but without the device-name and 100-character rules (the
// byte cut stays); "Tarvelo Set" when nothing remains.
juce::String historyExportBaseName (const juce::String& setName);

// The drafts folder: "drafts" in the application-data root.
juce::File draftsFolder();

// True when the file lies directly in `drafts` (a sub-folder does not count);
// false for the empty file.
bool isDraftSetFile (const juce::File& file, const juce::File& drafts);
// The same against draftsFolder().
bool isDraftSetFile (const juce::File& file);

} // namespace tarvelo
