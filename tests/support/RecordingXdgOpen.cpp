/*
 * Puts a shell script named xdg-open in a folder and sets PATH so that programs started from this
 * process find it first. The script leaves its arguments in a record file, which recordedLines()
 * reads back without blank lines, so an empty argument does not show there.
 */
#include "support/RecordingXdgOpen.h"

#include <cstdlib>

namespace tarvelo::test
{

RecordingXdgOpen::RecordingXdgOpen (const juce::File& parent)
    : bin (parent.getChildFile ("bin")), record (parent.getChildFile ("xdg-open-args.txt"))
{
    const auto stub = bin.getChildFile ("xdg-open");
    // Closes and reopens the script's single quotes around each quote in the path: it's becomes
    // it'\''s.
    const auto target = record.getFullPathName().replace ("'", "'\\''");
    installed = bin.createDirectory().wasOk()
                && stub.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                                             + target + ".tmp'\nmv '" + target + ".tmp' '" + target + "'\n",
                                         false, false, "\n")
                && stub.setExecutePermission (true);
}

juce::StringArray RecordingXdgOpen::recordedLines() const
{
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

ScopedSearchPath::ScopedSearchPath (const juce::String& front, bool replace)
{
    if (const char* p = std::getenv ("PATH"))
        old = p;
    // An empty old value gets no colon, since an empty PATH element means the current folder.
    const auto value = replace || old.isEmpty() ? front : front + ":" + old;
    setenv ("PATH", value.toRawUTF8(), 1);
}

ScopedSearchPath::~ScopedSearchPath()
{
    setenv ("PATH", old.toRawUTF8(), 1);
}

} // namespace tarvelo::test
