#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo
{

class SerialJobThread;

// Notices the cue pads whose media file vanished from disk while their Set
// is open (deleted or moved by something else); a copy of the audio in
// memory still plays, but the pad must say its file is gone. The heartbeat
// hands it the pads' files about once a second; they are looked at on a
// thread of the watch's own (never on the message thread, as a file share
// may be slow to answer), one look at a time. A pad counts as missing once
// its file was absent at two looks in a row (a save that deletes the file
// before it writes the new one is no loss) and as back at the first look
// that finds it again. Owned by the pads' live status. Message thread,
// apart from the looks.
class PadFileLossWatch final
{
public:
    static constexpr int missesBeforeLoss = 2;

    struct PadFile
    {
        int cartId = -1;
        juce::String path;
    };

    PadFileLossWatch();
    ~PadFileLossWatch();

    PadFileLossWatch (const PadFileLossWatch&) = delete;
    PadFileLossWatch& operator= (const PadFileLossWatch&) = delete;

    // One look at these files (every pad with a file), unless the last look
    // is still running: then this one is skipped.
    void check (std::vector<PadFile> pads);

    bool isMissing (int cartId) const noexcept { return missing.count (cartId) > 0; }
    int getMissingCount() const noexcept { return (int) missing.size(); }

    // After a look that changed what is missing: the pads that went missing
    // and those whose file is back, each with its file as it was looked at
    // (pads no longer handed in are dropped without a word).
    std::function<void (const std::vector<PadFile>& lost, const std::vector<PadFile>& back)> onChanged;

    // What one look found, `present[i]` for `pads[i]`.
    void apply (const std::vector<PadFile>& pads, const std::vector<bool>& present);

private:
    struct Watched
    {
        juce::String path;
        int misses = 0;
    };
    std::map<int, Watched> watched; // by cart id: the pads whose file was absent at the last look
    std::map<int, juce::String> missing;
    std::unique_ptr<SerialJobThread> looks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadFileLossWatch)
};

} // namespace tarvelo
