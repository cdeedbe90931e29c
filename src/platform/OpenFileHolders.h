#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo::platform
{

// Which running process of this user holds one of these files open. Linux
// has no share modes, so "may this file be replaced now?" is answered by
// walking /proc/<pid>/fd of every process that belongs to this user and
// comparing each open descriptor's device and inode with the files'. A
// descriptor is only looked at (stat of its /proc link), never opened, so
// no lock another connection holds on the file is touched. Files that do not
// exist are skipped. Processes of other users cannot be inspected and do
// not count. Any thread.
//
// Returns the id of the first holder found, or 0 when none holds any of
// the files.
std::int64_t findProcessHoldingFiles (const std::vector<juce::File>& files, bool includeThisProcess);

} // namespace tarvelo::platform
