#pragma once

namespace tarvelo
{

// Where Auto Trim suggests the pad start and stop in its file, as the
// editor's owner found it (from the samples in memory or the file itself).
struct TrimSuggestion
{
    bool found = false;
    int trimStartMs = 0;
    int trimEndMs = -1; // -1: no end trim
    int durationMs = 0;
};

} // namespace tarvelo
