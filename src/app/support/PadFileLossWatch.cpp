/*
 * Finds out on a worker thread which pad files exist and turns the answers into lost and back
 * reports on the message thread. check() posts one look, whose result returns through callAsync to
 * apply(). There, two maps keyed by cart id carry the state from look to look: watched counts the
 * misses, missing holds the confirmed losses.
 */
#include "app/support/PadFileLossWatch.h"

#include "app/support/SerialJobThread.h"
#include "platform/ThreadNames.h"

#include <juce_events/juce_events.h>

namespace tarvelo
{

namespace
{
constexpr const char* lookThreadName = "Tarvelo pad file check";
}

PadFileLossWatch::PadFileLossWatch() : looks (std::make_unique<SerialJobThread> (lookThreadName)) {}

PadFileLossWatch::~PadFileLossWatch() = default;

void PadFileLossWatch::check (std::vector<PadFile> pads)
{
    if (! looks->idle())
        return;
    // The job owns its copy of the pads and holds the watch weakly, so a result that arrives after
    // the watch is gone is dropped.
    looks->post ([safe = juce::WeakReference<PadFileLossWatch> (this), pads = std::move (pads)]() mutable
    {
        platform::setCurrentThreadOsName (lookThreadName);
        std::vector<bool> present;
        present.reserve (pads.size());
        for (const auto& pad : pads)
            present.push_back (juce::File::isAbsolutePath (pad.path) && juce::File (pad.path).existsAsFile());
        juce::MessageManager::callAsync ([safe, pads = std::move (pads), present = std::move (present)]
        {
            if (auto* self = safe.get())
                self->apply (pads, present);
        });
    });
}

void PadFileLossWatch::apply (const std::vector<PadFile>& pads, const std::vector<bool>& present)
{
    jassert (pads.size() == present.size());
    std::vector<PadFile> lost, back;
    std::map<int, Watched> stillAbsent;
    std::map<int, juce::String> nowMissing;
    for (size_t i = 0; i < pads.size() && i < present.size(); ++i)
    {
        const auto& pad = pads[i];
        const auto known = missing.find (pad.cartId);
        const bool wasMissing = known != missing.end() && known->second == pad.path;
        if (present[i])
        {
            if (wasMissing)
                back.push_back (pad);
            continue;
        }
        // A pad given another file starts counting again.
        const auto before = watched.find (pad.cartId);
        // A first absence gives 1 and is only remembered; the second gives 2 and reports the pad
        // as lost; from the third on wasMissing keeps it missing without another report.
        const int misses = (before != watched.end() && before->second.path == pad.path ? before->second.misses : 0) + 1;
        stillAbsent[pad.cartId] = { pad.path, misses };
        if (wasMissing || misses >= missesBeforeLoss)
        {
            nowMissing[pad.cartId] = pad.path;
            if (! wasMissing)
                lost.push_back (pad);
        }
    }
    // The whole maps are compared, so a missing pad that was given another file also triggers
    // onChanged, even with both lists empty.
    const bool changed = nowMissing != missing;
    watched = std::move (stillAbsent);
    missing = std::move (nowMissing);
    if (changed && onChanged)
        onChanged (lost, back);
}

} // namespace tarvelo
