#pragma once

#include "analysis/WaveformPeaks.h"
#include "model/DeckMarker.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo
{

class DeckPlayer;

// The waveform peaks a deck shows: the overview bins of the whole track and,
// when computed, the detail bins (150 a second; may be empty). Shared
// read-only between the strips, the scenes and the render threads.
struct DeckScenePeaks
{
    std::vector<WaveformBin> overview;
    std::vector<WaveformBin> detail;
};

using DeckMarkerList = std::vector<deck::DeckMarker>;

// One self-contained snapshot of what the jog wheel and the zoomed waveform
// draw. The deck view builds one in paint, or publishes one to its GL
// surfaces; once made it is never changed, and its peaks and markers are
// shared read-only, so any thread may paint from it.
struct DeckScene
{
    double position = 0.0;          // seconds, true at publishedAtMs
    double duration = 0.0;          // seconds; 0 or less: no length
    double publishedAtMs = 0.0;     // high-resolution milliseconds
    double advanceSeconds = 0.0;    // source seconds of the latest audio block
    double blockSeconds = 0.0;      // wall-clock seconds that block took
    double overridePosition = -1.0; // the scrub position; negative: none
    bool playing = false;
    DeckPlayer* player = nullptr;   // read through readPlayhead by render threads
    double sampleRate = 0.0;        // frames per second of the playhead
    std::int64_t seekStamp = 0;     // playheads written up to this tick are stale
    std::shared_ptr<const DeckScenePeaks> peaks;
    int peakState = 0;              // 1 ready, 2 pending, else none
    double playedFraction = 0.0;    // only without a duration
    int zoomIndex = 0;
    bool hasTrack = false;
    std::shared_ptr<const DeckMarkerList> markers;
    double bpm = 0.0;
    double anchorSeconds = 0.0;
    double confidence = 0.0;
    double analysisRate = 0.0;
    int beatsPerBar = 4;
    int downbeatOffset = 0;
    bool hasDownbeat = false;
    juce::uint32 backgroundColour = 0xff12161a;
    juce::uint32 placeholderColour = 0xff575760;
};

// The play position as the deck view state last reported it, with the
// timing of the latest audio block for extrapolation.
struct DeckTimeline
{
    double position = 0.0;
    double duration = 0.0;
    double publishedAtMs = 0.0;
    bool playing = false;
    double advanceSeconds = 0.0;
    double blockSeconds = 0.0;
};

// Copies a timeline into a scene's timeline fields.
void applyDeckTimeline (DeckScene& scene, const DeckTimeline& timeline) noexcept;

// Whether two scenes draw the same picture: every drawn field equal, the
// timing of the latest block (publication time, advance, block length)
// counting only while playing. A scene that draws alike needs no frame.
bool deckScenesDrawAlike (const DeckScene& a, const DeckScene& b) noexcept;

// The zoom table: beats at a nominal 120 bpm; the visible span is
// entry × 0.5 s.
inline constexpr std::array<int, 5> deckZoomBeats { 1, 2, 4, 8, 16 };
inline constexpr int defaultDeckZoomIndex = 3;

int clampDeckZoomIndex (int index) noexcept;
// The span of the zoomed strip at this zoom index (clamped), never below 1e-9.
double deckZoomSpanSeconds (int index) noexcept;
// The index after one wheel step: a positive delta zooms in (index - 1), a
// negative one out (+ 1), zero changes nothing; kept within the table.
int stepDeckZoomIndex (int index, float wheelDeltaY) noexcept;

// v rounded to the nearest integer, halves away from zero.
double nearestDeckPixel (double v) noexcept;

// The position to draw at nowMs: the scrub position when there is one,
// else the published position moved on at the rate of the latest block, at
// most 0.1 s past it and within 0..duration.
double extrapolateDeckPosition (const DeckScene& scene, double nowMs) noexcept;

// The colour of a waveform bin from its bands, shared by the zoomed and the
// whole-track strips: red low + low-mid, green high, blue high-mid,
// normalised, brightness from the peak; alpha 1.0 played, 0.3 dimmed.
juce::Colour waveformBandColour (const WaveformBin& bin, bool played) noexcept;

// Each brightening step moves a channel c to 255 - (255 - c) / (1 + amount).
juce::Colour brightenDeckColour (juce::Colour colour, float amount) noexcept;

// The angle of a point seen from a centre, in degrees: 0 at the top,
// growing clockwise.
double jogAngleDegrees (juce::Point<float> centre, juce::Point<float> point) noexcept;
// A change of angle brought into -180..180, so a drag across the top
// (350° to 10°) is +20°.
double wrapJogDelta (double deltaDegrees) noexcept;

} // namespace tarvelo
