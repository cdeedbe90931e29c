#include "app/shell/StartupArguments.h"

#include "app/shell/AppPaths.h"
#include "app/shell/PendingRestore.h"
#include "platform/ProcessWait.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tarvelo::app
{

namespace
{
// One leading and one trailing quote removed, and the white space around
// (also around the quotes).
juce::String cleanToken (const juce::String& token)
{
    return token.trim().unquoted().trim();
}

// A path token as a file: absolute as it stands, else below the current folder.
juce::File fileForToken (const juce::String& text)
{
    if (juce::File::isAbsolutePath (text))
        return juce::File (text);
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}
} // namespace

int findWaitOldPidArgument (const juce::StringArray& tokens)
{
    const int at = tokens.indexOf (waitOldPidOption);
    if (at < 0 || at + 1 >= tokens.size())
        return 0;
    return tokens[at + 1].getIntValue();
}

int findWaitTimeoutMs (const juce::StringArray& tokens)
{
    const int at = tokens.indexOf (waitTimeoutOption);
    if (at < 0 || at + 1 >= tokens.size())
        return maxOldProcessWaitMs;
    const int value = tokens[at + 1].getIntValue();
    return value > 0 ? juce::jmin (value, maxOldProcessWaitMs) : 1;
}

bool waitForOldProcessAfterRestart (const juce::StringArray& tokens, const juce::File& root)
{
    const int oldPid = findWaitOldPidArgument (tokens);
    if (oldPid <= 0 || ! validatePendingRestoreJournal (pendingRestoreRecordFile (root), stagingRoot (root)))
        return false;

    platform::waitForProcessExit (oldPid, findWaitTimeoutMs (tokens));
    return true;
}

bool isLaunchFileExtension (const juce::File& file)
{
    for (auto* extension : { ".tarvelo", ".tarvelopkg", ".tarveloset", ".tarvelobankpkg" })
        if (file.getFileExtension().equalsIgnoreCase (extension))
            return true;
    return false;
}

juce::File findLaunchFileInArguments (const juce::StringArray& tokens)
{
    for (const auto& token : tokens)
    {
        const auto text = cleanToken (token);
        if (text.isEmpty())
            continue;
        // A folder named like a Set, a link that leads nowhere or a path that
        // is not there is passed over, so that a real file after it is found.
        const auto file = fileForToken (text);
        if (file.existsAsFile() && isLaunchFileExtension (file))
            return file;
    }
    return {};
}

juce::File findLaunchFileInCommandLine()
{
    return findLaunchFileInArguments (juce::JUCEApplicationBase::getCommandLineParameterArray());
}

namespace
{
// Why `file` is not a launch file that can be opened, in the operator's words.
juce::String whyNotOpenable (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return "it is a folder";
        return "it is not a regular file";
    }
    const auto error = errno;
    struct stat link {};
    if (error == ENOENT && ::lstat (path.toRawUTF8(), &link) == 0)
        return "it is a link that leads nowhere";
    switch (error)
    {
        case ENOENT: return "no such file";
        case ENAMETOOLONG: return "the path is too long";
        case ENOTDIR: return "a part of the path is not a folder";
        case ELOOP: return "its links lead round in a loop";
        case EACCES: return "permission denied";
        default: return juce::String (std::strerror (error));
    }
}
} // namespace

juce::String describeUnopenedLaunchFile (const juce::StringArray& tokens)
{
    if (findLaunchFileInArguments (tokens) != juce::File())
        return {};
    for (const auto& token : tokens)
    {
        const auto text = cleanToken (token);
        if (text.isEmpty())
            continue;
        const auto file = fileForToken (text);
        if (isLaunchFileExtension (file))
            return "Could not open " + file.getFullPathName() + ": " + whyNotOpenable (file);
    }
    return {};
}

juce::StringArray splitForwardedCommandLine (const juce::String& commandLine)
{
    juce::StringArray raw;
    raw.addTokens (commandLine, " \t", "\"");

    juce::StringArray tokens;
    for (const auto& token : raw)
        if (const auto text = cleanToken (token); text.isNotEmpty())
            tokens.add (text);
    return tokens;
}

juce::String makeForwardedCommandLine (const juce::StringArray& arguments)
{
    juce::StringArray parts;
    for (const auto& argument : arguments)
    {
        auto text = argument;
        // The running instance works in a folder of its own: a relative
        // name is resolved here, from where this launch was made, also for
        // a launch file that is not there (so that its notice names it).
        if (const auto clean = cleanToken (argument); clean.isNotEmpty() && ! juce::File::isAbsolutePath (clean))
            if (const auto file = fileForToken (clean); file.existsAsFile() || isLaunchFileExtension (file))
                text = file.getFullPathName();
        parts.add (text.containsAnyOf (" \t") && ! text.isQuotedString() ? text.quoted ('"') : text);
    }
    return parts.joinIntoString (" ");
}

} // namespace tarvelo::app
