#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo::platform
{

// Calls a function at each display frame while its component is on a
// window: at the frames of the program's WindowRepaintClock while one paints
// the windows, else at JUCE's own vertical-blank notice of the component's
// window (juce::VBlankAttachment, whose timer rests while the clock paints).
// Message thread only.
class DisplayFrameAttachment final
{
public:
    DisplayFrameAttachment (juce::Component* owner, std::function<void()> onFrame);
    ~DisplayFrameAttachment();
    DisplayFrameAttachment (const DisplayFrameAttachment&) = delete;
    DisplayFrameAttachment& operator= (const DisplayFrameAttachment&) = delete;

private:
    friend void callDisplayFrameAttachments();

    juce::Component* owner;
    std::function<void()> onFrame;
    juce::VBlankAttachment fallback;
};

// One frame of the clock: every attachment whose component is on a window.
void callDisplayFrameAttachments();
// Whether any attachment exists (one wants frames).
bool anyDisplayFrameAttachment() noexcept;

// How far apart the frames a component gets come, in milliseconds: the
// clock's while it paints the windows, else the refresh of the component's
// display (100 Hz where it reports none, as JUCE then takes it).
double displayFramePeriodMs (const juce::Component& component);

} // namespace tarvelo::platform
