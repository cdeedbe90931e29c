/*
 * Keeps the open inputs in step with repeated scans and carries their messages over to the message
 * thread. Each sync closes what is lost or unwanted and opens what is new, giving every binding
 * its own generation number. The receiver runs on the input's thread, copies plain values out of
 * the message and posts them. The posted call checks that the router still lives and that the
 * generation is still the bound one before it reaches a callback.
 */
#include "midi/MidiRouter.h"

#include <algorithm>

namespace tarvelo
{

MidiRouter::MidiRouter (platform::MidiInputs& in) : inputs (in)
{
    // Creates the weak-reference master's shared pointer now, on the message
    // thread; created on first use it would race between input threads.
    juce::WeakReference<MidiRouter> first (this);
    juce::ignoreUnused (first);
}

MidiRouter::~MidiRouter()
{
    stop();
    // Turns the weak references held by receivers and queued calls null, so a call still in the
    // message queue does nothing.
    masterReference.clear();
}

void MidiRouter::start()
{
    if (started)
        return;
    started = true;
    syncInputs();
    startTimer (syncIntervalMs);
}

void MidiRouter::stop()
{
    if (! started)
        return;
    stopTimer();
    // The identifiers are copied out so that the callbacks run last, when the map is empty and
    // started is false. A callback may then query or change the router without disturbing a loop
    // over the map.
    std::vector<juce::String> wereBound;
    for (const auto& [id, generation] : boundInputs)
    {
        inputs.closeInput (id);
        wereBound.push_back (id);
    }
    boundInputs.clear();
    started = false;
    for (const auto& id : wereBound)
        if (onInputUnbound)
            onInputUnbound (id);
}

void MidiRouter::setDisabledInputs (std::set<juce::String> names)
{
    // Before start the names are only stored; the first sync applies them.
    disabledNames = std::move (names);
    if (started)
        syncInputs();
}

std::vector<juce::String> MidiRouter::getBoundInputIds() const
{
    std::vector<juce::String> ids;
    for (const auto& [id, generation] : boundInputs)
        ids.push_back (id);
    return ids;
}

void MidiRouter::timerCallback()
{
    syncInputs();
}

// Erasing the entry is what makes messages already queued for this input fail isCurrent. The
// identifier is used again after the erase, so callers must pass a string of their own, not a
// reference to the map's key.
void MidiRouter::unbind (const juce::String& identifier)
{
    inputs.closeInput (identifier);
    boundInputs.erase (identifier);
    if (onInputUnbound)
        onInputUnbound (identifier);
}

void MidiRouter::syncInputs()
{
    auto scan = inputs.scan();
    available = scan.available;

    int unbound = 0;
    // Inputs the layer lost are closed already: they are bound afresh below
    // when they are still there.
    std::sort (scan.dropped.begin(), scan.dropped.end());
    // An identifier listed twice counts once, because the first pass has already erased it.
    for (const auto& id : scan.dropped)
        if (boundInputs.count (id) > 0)
        {
            unbind (id);
            ++unbound;
        }

    std::map<juce::String, juce::String> wanted; // identifier -> display name
    for (const auto& source : scan.available)
        if (disabledNames.count (source.name) == 0)
            wanted.emplace (source.identifier, source.name);

    // Gathered first, since unbind erases from the map this loop walks.
    std::vector<juce::String> toUnbind;
    for (const auto& [id, generation] : boundInputs)
        if (wanted.count (id) == 0)
            toUnbind.push_back (id);
    for (const auto& id : toUnbind)
    {
        unbind (id);
        ++unbound;
    }

    juce::StringArray boundNames;
    for (const auto& [id, name] : wanted)
    {
        if (boundInputs.count (id) > 0)
            continue;
        // Numbers are not reused: an input bound as 1, lost and bound again as 2 drops messages
        // still queued under 1.
        const auto generation = nextGeneration++;
        boundInputs[id] = generation;
        juce::WeakReference<MidiRouter> weak (this);
        // Captured by copy under a name of its own: clang before 16 cannot
        // capture a structured binding.
        inputs.openInput (id, [weak, inputId = id, generation] (const juce::MidiMessage& message)
        {
            // On the input layer's thread: only the weak reference is read.
            if (auto* router = weak.get())
                router->dispatchFromInput (inputId, generation, message);
        });
        boundNames.add (name);
    }

    // Without this return every timer tick would write a log line and call onInputsChanged, even
    // with nothing changed.
    if (boundNames.isEmpty() && unbound == 0)
        return;
    juce::Logger::writeToLog ("[midi] sync: bound [" + boundNames.joinIntoString (", ") + "], unbound "
                              + juce::String (unbound) + " (" + juce::String ((int) boundInputs.size())
                              + " active input(s))");
    if (onInputsChanged)
        onInputsChanged();
}

bool MidiRouter::isCurrent (const juce::String& identifier, std::uint64_t generation) const
{
    const auto it = boundInputs.find (identifier);
    return it != boundInputs.end() && it->second == generation;
}

// Runs on the input's thread, so the bindings and callbacks are touched only inside the posted
// calls. Messages other than notes and controllers are ignored.
void MidiRouter::dispatchFromInput (const juce::String& identifier, std::uint64_t generation,
                                    const juce::MidiMessage& message)
{
    juce::WeakReference<MidiRouter> weak (this);
    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber(), channel = message.getChannel();
        // Scales 0 to 127 onto 0 to 1, so a velocity of 64 becomes about 0.504.
        const float velocity = (float) message.getVelocity() / 127.0f;
        juce::MessageManager::callAsync ([weak, identifier, generation, note, channel, velocity]
        {
            // Checked on arrival rather than on posting, because the router may be destroyed or
            // the input unbound while the call waits in the queue.
            auto* self = weak.get();
            if (self == nullptr || ! self->isCurrent (identifier, generation))
                return;
            if (self->onActivity)
                self->onActivity();
            if (self->onNoteOn)
                self->onNoteOn (identifier, note, channel, velocity);
        });
    }
    else if (message.isNoteOff (true))
    {
        // A note-on with velocity 0 also lands here, as isNoteOn rejects it and isNoteOff (true)
        // accepts it. Releases do not report activity.
        const int note = message.getNoteNumber(), channel = message.getChannel();
        juce::MessageManager::callAsync ([weak, identifier, generation, note, channel]
        {
            auto* self = weak.get();
            if (self == nullptr || ! self->isCurrent (identifier, generation))
                return;
            if (self->onNoteOff)
                self->onNoteOff (identifier, note, channel);
        });
    }
    else if (message.isController())
    {
        const int channel = message.getChannel(), number = message.getControllerNumber();
        const float value = (float) message.getControllerValue() / 127.0f;
        juce::MessageManager::callAsync ([weak, identifier, generation, channel, number, value]
        {
            auto* self = weak.get();
            if (self == nullptr || ! self->isCurrent (identifier, generation))
                return;
            if (self->onActivity)
                self->onActivity();
            if (self->onController)
                self->onController (identifier, channel, number, value);
        });
    }
}

} // namespace tarvelo
