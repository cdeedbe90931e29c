#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// Reaching files whose names are not valid UTF-8.
//
// Such a name reaches the program already turned into text by the framework
// (a folder listing, a dropped file's URI), and that text names no file: the
// bytes it stood for are gone. This finds them again. Walking down `file`'s
// path, each part that names nothing is matched against the entries of its
// folder as the framework reads them (readdir's bytes turned into text the
// same way); exactly one entry must match. The file is then handed back as
// a link the program can name, made by utf8PathFor in `aliasFolder`
// (CommandLineArguments.h), as the command line does with such paths.
//
// A file that exists under a text still holding the name's bytes (the
// framework keeps them in folder listings) is handed back as the same link.
//
// `file` itself when it exists under a UTF-8 name (or is not absolute); an
// empty file when no single entry matches, the link cannot be made, or
// `aliasFolder` is empty.
// Any thread (it lists folders: keep it off the message thread for many
// files).
juce::File reachableFile (const juce::File& file, const juce::File& aliasFolder);

// The same for each path of a list (a drop): paths that exist stay as they
// are, the others are replaced by their link when one is found.
juce::StringArray reachablePaths (const juce::StringArray& paths, const juce::File& aliasFolder);

// The folder an operator knows `file` to be in: for a link that stands for
// a name that is not UTF-8 (one reachableFile or utf8PathFor made), the
// folder of the file it points to; else `file`'s own parent folder. When
// that folder's own path is not UTF-8 either, the link's folder.
// Any thread.
juce::File folderHolding (const juce::File& file);

} // namespace tarvelo::platform
