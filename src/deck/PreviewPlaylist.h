#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <random>
#include <vector>

namespace tarvelo
{

class PreviewPlayerService;

// One row of the preview playlist.
struct PreviewPlaylistItem
{
    juce::Uuid id;                 // new and random for every row
    juce::File file;
    juce::String title;            // the given title, else the file name with extension
    juce::String mediaAssetId;     // empty for rows added from a plain file
    double durationSeconds = 0.0;  // 0 until known, never negative
    bool played = false;           // finished playing; cleared when loaded again
};

// The files the operator sent to the preview player, in order, and the row
// being played. Every change notifies onChanged unless a batch holds it.
// Owned by the main component (through PreviewFlows). Message thread only.
class PreviewPlaylistModel final
{
public:
    std::function<void()> onChanged;

    int addFile (const juce::File& file);
    int addAsset (const juce::String& assetId, const juce::File& file, const juce::String& title);
    void removeAt (int index);
    void clear();
    void move (int from, int to);
    void setCurrentIndex (int index);
    void setCurrentDuration (double seconds);
    void setItemDuration (int index, double seconds);
    void setItemPlayed (int index, bool played);
    const PreviewPlaylistItem* current() const;

    const std::vector<PreviewPlaylistItem>& getItems() const noexcept { return items; }
    int size() const noexcept { return (int) items.size(); }
    int getCurrentIndex() const noexcept { return currentIndex; }
    bool isValidIndex (int index) const noexcept { return index >= 0 && index < size(); }

    // Holds notifications during a batch; releasing does not notify by itself.
    void setNotificationsHeld (bool held) noexcept { hold = held; }
    void notifyChanged();

private:
    std::vector<PreviewPlaylistItem> items;
    int currentIndex = -1;
    bool hold = false;
};

// Adds files to the preview playlist (asking the preview player to preload
// or probe them), plays rows through the player, steps forward and back with
// the repeat and shuffle modes and moves on when a preview ends. Refers to
// the player and the model, owns neither. Message thread only.
class PreviewPlaylistController final
{
public:
    enum RepeatMode : int
    {
        repeatOff = 0,
        repeatOne = 1,
        repeatAll = 2,
    };

    // Files of one addFiles batch that are decoded ahead; the rest are only measured.
    static constexpr int preloadsPerBatch = 8;

    PreviewPlaylistController (PreviewPlayerService& player, PreviewPlaylistModel& model);

    int addFile (const juce::File& file);
    int addFiles (const juce::Array<juce::File>& files);
    int insertFile (const juce::String& assetId, const juce::File& file, const juce::String& title);
    void playIndex (int index);
    void cueIndex (int index);
    void playCurrent();
    void playNext();
    void playPrevious();
    void removeIndex (int index);
    void removeIndexQuiet (int index);
    void clear();
    void setRepeatMode (int mode) noexcept { repeatMode = mode; }
    void setAutoAdvance (bool shouldAdvance) noexcept { autoAdvance = shouldAdvance; }
    void setShuffle (bool shouldShuffle);
    void advanceAfterFinish();
    void setItemDuration (const juce::File& file, double seconds);

    int getRepeatMode() const noexcept { return repeatMode; }
    bool getShuffle() const noexcept { return shuffle; }
    bool getAutoAdvance() const noexcept { return autoAdvance; }
    const std::vector<int>& getShuffleOrder() const noexcept { return shuffleOrder; }
    // Reseeds the shuffle (tests make its order repeatable).
    void seedShuffle (unsigned seed) { random.seed (seed); }

private:
    void rebuildShuffleOrder (int excluded);
    int popShuffleOrder();
    // The row after the current one by the shuffle and repeat modes, or -1.
    int chooseNextIndex();
    void playAt (int index);

    PreviewPlayerService& player;
    PreviewPlaylistModel& model;
    int repeatMode = repeatOff;
    bool shuffle = false;
    bool autoAdvance = false;
    std::vector<int> shuffleOrder;
    std::mt19937 random { std::random_device{}() };
};

} // namespace tarvelo
