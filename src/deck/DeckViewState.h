#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{
class DeckPlayer;
}

namespace tarvelo::deck
{

enum class DeckLoadState : std::int32_t
{
    Empty = 0,
    Loading = 1,
    Ready = 2,
    Buffering = 3,
    Error = 4,
};

// How the deck and the cue pads share the show: Independent lets both play
// (stored as "M"), OneAtATime never lets them play together (stored as "O").
enum class DeckExclusivityMode : std::int32_t
{
    Independent = 0,
    OneAtATime = 1,
};

// The text the deck view shows for a load state.
inline juce::String deckLoadStateText (DeckLoadState state)
{
    switch (state)
    {
        case DeckLoadState::Empty: return "Empty";
        case DeckLoadState::Loading: return "Loading";
        case DeckLoadState::Ready: return "Ready";
        case DeckLoadState::Buffering: return "Buffering";
        case DeckLoadState::Error: return "Error";
    }
    return "Empty";
}

// The stored text of a mode, and the mode a stored text selects: "O" or
// "OneAtATime" in any case mean one at a time, anything else independent.
inline juce::String exclusivityModeSetting (DeckExclusivityMode mode)
{
    return mode == DeckExclusivityMode::OneAtATime ? "O" : "M";
}

inline DeckExclusivityMode exclusivityModeFromSetting (const juce::String& text)
{
    return text.equalsIgnoreCase ("O") || text.equalsIgnoreCase ("OneAtATime") ? DeckExclusivityMode::OneAtATime
                                                                               : DeckExclusivityMode::Independent;
}

struct DeckPlaylistEntry
{
    juce::String title;
    juce::String subtitle;
    double durationSeconds = 0.0;
};

// What the deck view paints, returned by value by the deck controller. The
// defaults are the empty deck that NullDeckController reports.
struct DeckViewState
{
    // The default texts are shared, not made anew for each state built (the
    // controller builds one on every tick of the heartbeat).
    static const juce::String& noTrackLoadedTitle()
    {
        static const juce::String text ("No track loaded");
        return text;
    }
    static const juce::String& masterOutputName()
    {
        static const juce::String text ("Master");
        return text;
    }

    DeckLoadState state = DeckLoadState::Empty;
    juce::String title { noTrackLoadedTitle() };
    juce::String subtitle;
    juce::String outputName { masterOutputName() };
    juce::String errorText;
    std::vector<DeckPlaylistEntry> entries;
    double positionSeconds = 0.0;
    double publishedAtMs = 0.0;
    double effectiveRatio = 1.0;
    double tempoMultiplier = 1.0;
    double advanceSeconds = 0.0;
    double blockSeconds = 0.0;
    DeckPlayer* player = nullptr; // the current player, for views that read its playhead themselves
    double sampleRate = 0.0;
    std::int64_t seekStamp = 0;
    double durationSeconds = 0.0;
    float outputGainDb = 0.0f;
    float pitchPercent = 0.0f;
    bool isPlaying = false;
    DeckExclusivityMode exclusivityMode = DeckExclusivityMode::Independent;
    bool canTransport = false;
    bool canSeek = false;
    bool canPitch = false;
    bool streamingEnabled = false;
};

} // namespace tarvelo::deck
