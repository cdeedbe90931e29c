#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// Copies `source` to the end of `destination` (a new file in practice) in
// 256 KiB blocks, asking `isCancelled` (may be empty) before it opens the
// files, before every block and once more at the end. The source may be a
// named pipe that is still being written: the copy waits for its data (and
// its writer) until the writer is done, asking about a cancel at least ten
// times a second. A device or anything else that is not a regular file or a
// pipe is refused. True only when every
// byte was written and the copy and the folder holding it are on disk
// (the file synced), so a caller may record the copy as existing at
// once. False on a cancel, a read or write error or a failed sync; a
// partial destination may then remain, for the caller to remove.
bool copyFileWithCancel (const juce::File& source, const juce::File& destination,
                         const std::function<bool()>& isCancelled);

} // namespace tarvelo
