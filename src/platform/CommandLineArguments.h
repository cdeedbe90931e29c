#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tarvelo::platform
{

// The process's command-line arguments as the program's text.
//
// Linux file names are bytes; the framework's strings and files hold UTF-8
// and change (or misread) a name that is not valid UTF-8, so such a file
// could not be opened by the name given. An argument that is not valid UTF-8
// is therefore handed on as the path of a symbolic link in `aliasFolder`
// whose target is the argument's bytes unchanged (made absolute against the
// current folder): every later step opens the same file through a name it
// can hold. The link's own name is the file's name with each byte that is
// not part of valid UTF-8 replaced by "_", in a folder named by a hash of the
// bytes, so one file always gets the same link. Valid arguments pass as they
// are. Message thread (start-up).
juce::StringArray commandLineArgumentsAsText (int argc, const char* const* argv, const juce::File& aliasFolder);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8 (const std::string& bytes);

// The link described above for one path given as bytes; an empty file when
// the link cannot be made. A valid UTF-8 path is returned as it is.
juce::File utf8PathFor (const std::string& pathBytes, const juce::File& aliasFolder);

} // namespace tarvelo::platform
