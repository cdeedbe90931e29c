#pragma once

#include "platform/MidiInputs.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tarvelo
{

// Listens to every MIDI input the operator has not switched off and hands
// note-on, note-off and controller messages to the message thread. Inputs
// are matched by identifier, switched off by display name, and looked at
// again every 1500 ms, so new and unplugged devices follow within that time.
// Messages of an input detached (or detached and bound again) after they
// were sent are dropped by the generation they carry. Message thread only,
// except the inputs' receivers.
class MidiRouter final : private juce::Timer
{
public:
    static constexpr int syncIntervalMs = 1500;

    std::function<void (const juce::String& input, int note, int channel, float velocity)> onNoteOn;
    std::function<void (const juce::String& input, int note, int channel)> onNoteOff;
    // Before each delivered note-on and controller message.
    std::function<void()> onActivity;
    std::function<void (const juce::String& input, int channel, int controller, float value)> onController;
    std::function<void (const juce::String& input)> onInputUnbound;
    // After a synchronisation that bound or unbound inputs.
    std::function<void()> onInputsChanged;

    // `inputs` outlives the router.
    explicit MidiRouter (platform::MidiInputs& inputs);
    ~MidiRouter() override;

    void start();
    void stop();
    bool isStarted() const noexcept { return started; }
    void setDisabledInputs (std::set<juce::String> names);
    std::vector<juce::String> getBoundInputIds() const;
    // The display names of the inputs found at the last synchronisation.
    const std::vector<platform::MidiInputSource>& getAvailableInputs() const noexcept { return available; }
    void syncInputs();

private:
    void timerCallback() override;
    void unbind (const juce::String& identifier);
    void dispatchFromInput (const juce::String& identifier, std::uint64_t generation, const juce::MidiMessage& message);
    bool isCurrent (const juce::String& identifier, std::uint64_t generation) const;

    platform::MidiInputs& inputs;
    std::map<juce::String, std::uint64_t> boundInputs;
    std::uint64_t nextGeneration = 1;
    std::set<juce::String> disabledNames;
    std::vector<platform::MidiInputSource> available;
    bool started = false;

    // Made with the router, not lazily: the inputs' threads take weak
    // references at the same time.
    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiRouter)
};

} // namespace tarvelo
