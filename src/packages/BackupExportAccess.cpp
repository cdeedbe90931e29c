/*
 * Formats byte counts for display in steps of 1024, so 1536 becomes "1.5 KB".
 */
#include "packages/BackupExportAccess.h"

namespace tarvelo
{

juce::String BackupExportAccess::formatRowSize (std::int64_t bytes)
{
    if (bytes < 1024)
        return juce::String (bytes) + " B";
    // The unit is chosen before rounding: 1048575 bytes still shows as "1024.0 KB".
    if (bytes < 1024 * 1024)
        return juce::String ((double) bytes / 1024.0, 1) + " KB";
    if (bytes < 1024 * 1024 * 1024)
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
    return juce::String ((double) bytes / (1024.0 * 1024.0 * 1024.0), 1) + " GB";
}

} // namespace tarvelo
