/*
 * Holds the arithmetic shared by the deck painters and their callers: scene comparison, zoom
 * steps, position extrapolation, colours and jog angles. The functions keep no state and work only
 * on their arguments, apart from applyDeckTimeline, which writes into the scene it is given.
 */
#include "deck/views/DeckScene.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

void applyDeckTimeline (DeckScene& scene, const DeckTimeline& timeline) noexcept
{
    // The scrub position is left alone, so a running scrub still overrides the new timeline.
    scene.position = timeline.position;
    scene.duration = timeline.duration;
    scene.publishedAtMs = timeline.publishedAtMs;
    scene.playing = timeline.playing;
    scene.advanceSeconds = timeline.advanceSeconds;
    scene.blockSeconds = timeline.blockSeconds;
}

bool deckScenesDrawAlike (const DeckScene& a, const DeckScene& b) noexcept
{
    if (a.playing || b.playing)
        if (a.publishedAtMs != b.publishedAtMs || a.advanceSeconds != b.advanceSeconds
            || a.blockSeconds != b.blockSeconds)
            return false;
    // Peaks and markers are compared by pointer, so a rebuilt list with equal contents counts as a
    // change. A NaN field never equals itself and forces a redraw.
    return a.position == b.position && a.duration == b.duration && a.overridePosition == b.overridePosition
           && a.playing == b.playing && a.player == b.player && a.sampleRate == b.sampleRate
           && a.seekStamp == b.seekStamp && a.peaks == b.peaks && a.peakState == b.peakState
           && a.playedFraction == b.playedFraction && a.zoomIndex == b.zoomIndex && a.hasTrack == b.hasTrack
           && a.markers == b.markers && a.bpm == b.bpm && a.anchorSeconds == b.anchorSeconds
           && a.confidence == b.confidence && a.analysisRate == b.analysisRate && a.beatsPerBar == b.beatsPerBar
           && a.downbeatOffset == b.downbeatOffset && a.hasDownbeat == b.hasDownbeat
           && a.backgroundColour == b.backgroundColour && a.placeholderColour == b.placeholderColour;
}

int clampDeckZoomIndex (int index) noexcept
{
    return std::clamp (index, 0, static_cast<int> (deckZoomBeats.size()) - 1);
}

double deckZoomSpanSeconds (int index) noexcept
{
    // Index 3 is 8 beats, so 4 s. The lower bound protects the painters, which divide by the span.
    return std::max (deckZoomBeats[static_cast<size_t> (clampDeckZoomIndex (index))] * 60.0 / 120.0, 1.0e-9);
}

int stepDeckZoomIndex (int index, float wheelDeltaY) noexcept
{
    if (wheelDeltaY > 0.0f)
        return clampDeckZoomIndex (index - 1);
    if (wheelDeltaY < 0.0f)
        return clampDeckZoomIndex (index + 1);
    return clampDeckZoomIndex (index);
}

double nearestDeckPixel (double v) noexcept
{
    return std::round (v); // std::round takes halves away from zero
}

double extrapolateDeckPosition (const DeckScene& scene, double nowMs) noexcept
{
    if (scene.overridePosition >= 0.0)
        return scene.overridePosition;
    if (scene.playing && scene.publishedAtMs > 0.0 && scene.blockSeconds > 0.0)
    {
        // If no new timeline arrives, the picture stops 0.1 s on instead of running away; a nowMs
        // before the publication counts as no time passed.
        const double elapsed = std::clamp ((nowMs - scene.publishedAtMs) * 0.001, 0.0, 0.1);
        // A block that advanced 0.011 s in 0.010 s runs at 1.1, so 50 ms later the position is
        // 0.055 s further on.
        const double p = scene.position + scene.advanceSeconds / scene.blockSeconds * elapsed;
        // Catches NaN as well as positions before the start.
        if (! (p >= 0.0))
            return 0.0;
        return std::min (p, std::max (scene.duration, 0.0));
    }
    return scene.position;
}

juce::Colour waveformBandColour (const WaveformBin& bin, bool played) noexcept
{
    float r = std::max (bin.low, 0.0f) + std::max (bin.lowMid, 0.0f);
    float g = std::max (bin.high, 0.0f) * 2.8f;
    float b = std::max (bin.highMid, 0.0f) * 1.7f;
    const float m = std::max ({ r, g, b });
    // Near silence has no meaningful hue, and dividing by m would blow up noise, so it becomes
    // grey.
    if (m <= 0.001f)
        r = g = b = 0.4f;
    else
    {
        r /= m;
        g /= m;
        b /= m;
    }
    const float peak = std::clamp (std::max (std::abs (bin.min), std::abs (bin.max)), 0.0f, 1.0f);
    // A peak of 0.5 gives a brightness of 0.71, and a silent bin still gets 0.42.
    const float k = std::clamp (peak * 0.58f + 0.42f, 0.34f, 1.0f);
    return juce::Colour::fromFloatRGBA (k * r, k * g, k * b, played ? 1.0f : 0.3f);
}

juce::Colour brightenDeckColour (juce::Colour colour, float amount) noexcept
{
    // The cast truncates: channel 0 with amount 0.3 gives 58.8, stored as 58. 255 stays 255.
    const auto lift = [amount] (juce::uint8 c)
    { return static_cast<juce::uint8> (255.0f - (255.0f - static_cast<float> (c)) / (1.0f + amount)); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()),
                         colour.getAlpha());
}

double jogAngleDegrees (juce::Point<float> centre, juce::Point<float> point) noexcept
{
    // Results run from -90 to 270, with the jump at the left of the centre, so differences need
    // wrapJogDelta.
    return std::atan2 (static_cast<double> (point.y - centre.y), static_cast<double> (point.x - centre.x))
               * 57.29577951308232
           + 90.0;
}

double wrapJogDelta (double deltaDegrees) noexcept
{
    if (! std::isfinite (deltaDegrees))
        return 0.0;
    // After fmod at most one turn remains to correct: 10 - 350 = -340 becomes 20.
    deltaDegrees = std::fmod (deltaDegrees, 360.0);
    while (deltaDegrees > 180.0)
        deltaDegrees -= 360.0;
    while (deltaDegrees < -180.0)
        deltaDegrees += 360.0;
    return deltaDegrees;
}

} // namespace tarvelo
