/*
 * Runs per-frame callbacks from one of two sources: a frame of the WindowRepaintClock, passed on
 * by callDisplayFrameAttachments, or JUCE's vertical blank while no clock is current. Each object
 * adds itself to a shared list on construction and leaves it on destruction, and that list is what
 * the clock's frame walks.
 */
#include "platform/DisplayFrameAttachment.h"

#include "platform/WindowRepaintClock.h"

#include <algorithm>
#include <vector>

namespace tarvelo::platform
{

namespace
{
// Every attachment that exists, in the order made. Message thread.
std::vector<DisplayFrameAttachment*>& attachments()
{
    static std::vector<DisplayFrameAttachment*> all;
    return all;
}
} // namespace

DisplayFrameAttachment::DisplayFrameAttachment (juce::Component* component, std::function<void()> callback)
    : owner (component),
      onFrame (std::move (callback)),
      fallback (component, [this]
      {
          // The clock comes first: while one is current this notice does nothing, so a frame is
          // not delivered twice.
          if (WindowRepaintClock::current() == nullptr && onFrame)
              onFrame();
      })
{
    attachments().push_back (this);
}

DisplayFrameAttachment::~DisplayFrameAttachment()
{
    auto& all = attachments();
    all.erase (std::remove (all.begin(), all.end(), this), all.end());
}

void callDisplayFrameAttachments()
{
    // A copy: a frame's function may make or end attachments; one ended on
    // the way is not called.
    const auto now = attachments();
    for (auto* attachment : now)
    {
        const auto& all = attachments();
        if (std::find (all.begin(), all.end(), attachment) == all.end())
            continue;
        if (attachment->owner != nullptr && attachment->owner->getPeer() != nullptr && attachment->onFrame)
            attachment->onFrame();
    }
}

bool anyDisplayFrameAttachment() noexcept
{
    return ! attachments().empty();
}

double displayFramePeriodMs (const juce::Component& component)
{
    if (const auto* clock = WindowRepaintClock::current())
        return 1000.0 / clock->frameRateHz();
    double hz = 0.0;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (component.getScreenBounds()))
        hz = display->verticalFrequencyHz.value_or (0.0);
    // A rate that rounds to 0, such as 0.4 Hz or none at all, counts as 100 Hz and gives 10 ms; 60
    // Hz gives about 16.7 ms.
    if (juce::roundToInt (hz) == 0)
        hz = 100.0;
    return 1000.0 / hz;
}

} // namespace tarvelo::platform
