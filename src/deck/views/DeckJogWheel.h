#pragma once

#include "deck/views/DeckScene.h"
#include "deck/views/DeckVBlankGapLog.h"
#include "platform/DisplayFrameAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

// The deck's jog wheel: a platter whose line turns once every 1.8 s of track
// time, with a progress arc, dragged in a circle to scrub. While the deck
// plays it repaints on display refreshes when the drawn position moved; the
// deck view decides what a drag does. Owned by the deck view; message
// thread.
class DeckJogWheel final : public juce::Component
{
public:
    DeckJogWheel();
    ~DeckJogWheel() override;

    // Degrees accumulated since the press (clockwise positive).
    std::function<void()> onDragStart;
    std::function<void (double)> onDragDegrees;
    std::function<void()> onDragEnd;

    void setTimeline (double position, double duration, bool playing, double publishedAtMs, double advanceSeconds,
                      double blockSeconds);
    void setPlayheadSource (DeckPlayer* player, double sampleRate, std::int64_t seekStamp) noexcept;

    const DeckTimeline& getTimeline() const noexcept { return timeline; }
    // The timeline part of a scene: position, timing, playing and the
    // playhead source.
    void fillTimeline (DeckScene& scene) const noexcept;

    // One display refresh at nowMs; public so tests can drive it.
    void displayRefreshed (double nowMs);
    bool isFollowingDisplayRefresh() const noexcept { return vblank != nullptr; }
    DeckVBlankGapLog& getGapLog() noexcept { return gapLog; }

    void paint (juce::Graphics& g) override;
    // Paints on the message thread so far.
    std::int64_t getPaintCount() const noexcept { return paints; }
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool hitTest (int x, int y) override;

private:
    double refreshPeriodMs() const;
    double angleOf (juce::Point<float> point) const noexcept;

    DeckTimeline timeline;
    DeckPlayer* player = nullptr;
    double sampleRate = 0.0;
    std::int64_t seekStamp = 0;
    double lastPaintedPosition = -1.0;
    std::unique_ptr<platform::DisplayFrameAttachment> vblank;
    DeckVBlankGapLog gapLog;
    std::int64_t paints = 0;
    bool dragging = false;
    double lastAngle = 0.0;
    double accumulatedDegrees = 0.0;
};

} // namespace tarvelo
