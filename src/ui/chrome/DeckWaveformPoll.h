#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo
{

// A waveform's bins as the waveform provider hands them out.
using WaveformBins = std::vector<std::int16_t>;

// What a deck's two waveform strips show: the overview of the whole track
// and, once computed, the detail bins (empty until then).
struct DeckWaveformPeaks
{
    WaveformBins overview;
    WaveformBins detail;
};

// The deck's wait for its track's waveform. The provider answers from its
// cache or the library, else a background backfill computes the peaks; the
// deck asks again at every tick (the 30 Hz heartbeat) until they come,
// upgrades from overview-only to overview-and-detail once the detail is
// there, and gives up when nothing came and no backfill runs any more 5 s
// after it began waiting. The strips share the peaks through a shared
// pointer, so replacing them never frees what a strip still paints.
// Owned by the deck; message thread only.
class DeckWaveformPoll final
{
public:
    enum State : int { waiting = 0, shown = 1, unavailable = 2 };
    // The strips' display states.
    enum Display : int { loading = 0, ready = 1, none = 2 };
    static constexpr int overviewResolution = 0;
    static constexpr int detailResolution = 2;

    // The provider's two queries.
    std::function<std::optional<WaveformBins> (const juce::String& trackKey, int resolution)> getWaveform;
    std::function<bool()> isBackfillIdle;
    // The two strips and the deck scene.
    std::function<void (std::shared_ptr<const DeckWaveformPeaks>, int display)> setOverviewStrip;
    std::function<void (std::shared_ptr<const DeckWaveformPeaks>, int display)> setDetailStrip;
    std::function<void()> publishDeckScene;
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    // A newly loaded track (empty key: none): waiting from now.
    void loadTrack (const juce::String& trackKey);
    // One step, at every tick of the deck.
    void pollWaveform();

    int getState() const noexcept { return state; }
    std::shared_ptr<const DeckWaveformPeaks> getPeaks() const noexcept { return peaks; }

private:
    void showOnStrips (std::shared_ptr<const DeckWaveformPeaks> shownPeaks, int display);

    juce::String trackKey;
    int state = waiting;
    std::shared_ptr<const DeckWaveformPeaks> peaks;
    juce::uint32 startMs = 0;
    int tickCount = 0;
};

} // namespace tarvelo
