#pragma once

// Endpoint sources without hardware: ALSA cards and JACK clients that a test
// plugs in and out. Safe to change from the test thread while a watcher's
// thread polls them.

#include "platform/AudioEndpoints.h"

#include <mutex>

namespace tarvelo::test
{

class FakeAlsaCards final : public platform::IAlsaCardSource
{
public:
    // A card with its PCM hints.
    void plugIn (const juce::String& cardId, std::vector<platform::AlsaPcmHint> hints)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cards.push_back ({ cardId, std::move (hints) });
    }
    void unplug (const juce::String& cardId)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::erase_if (cards, [&] (const Card& c) { return c.id == cardId; });
    }
    int hintReads() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return reads;
    }

    juce::StringArray cardIds() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        juce::StringArray ids;
        for (const auto& c : cards)
            ids.add (c.id);
        return ids;
    }
    std::vector<platform::AlsaPcmHint> pcmHints() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++reads;
        std::vector<platform::AlsaPcmHint> all;
        for (const auto& c : cards)
            all.insert (all.end(), c.hints.begin(), c.hints.end());
        return all;
    }

private:
    struct Card
    {
        juce::String id;
        std::vector<platform::AlsaPcmHint> hints;
    };
    mutable std::mutex mutex;
    std::vector<Card> cards;
    int reads = 0;
};

// The clients with physical playback ports of a fake JACK server.
class FakeJackClients final : public platform::IJackClientSource
{
public:
    // No server answers until the first client (or an empty list) is set.
    void set (std::optional<juce::StringArray> names)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        clients = std::move (names);
    }
    // The next `count` look-ups find no server, as a client that fails to
    // open on a loaded machine would; later ones see the clients again.
    void failNextLookUps (int count)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        failures = count;
    }
    int lookUps() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }
    std::optional<juce::StringArray> physicalPlaybackClients() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++calls;
        if (failures > 0)
        {
            --failures;
            return std::nullopt;
        }
        return clients;
    }

private:
    mutable std::mutex mutex;
    std::optional<juce::StringArray> clients;
    int failures = 0;
    int calls = 0;
};

// The hints an HDA card with one analog device shows (as aplay -L lists them).
inline std::vector<platform::AlsaPcmHint> hdaCardHints (const juce::String& cardId, const juce::String& cardName)
{
    const auto card = "CARD=" + cardId;
    return {
        { "hw:" + card + ",DEV=0", cardName + ", ALC892 Analog\nDirect hardware device without any conversions", {} },
        { "plughw:" + card + ",DEV=0", cardName + ", ALC892 Analog\nHardware device with all software conversions", {} },
        { "sysdefault:" + card, cardName + ", ALC892 Analog\nDefault Audio Device", {} },
        { "front:" + card + ",DEV=0", cardName + ", ALC892 Analog\nFront output / input", {} },
        { "surround51:" + card + ",DEV=0", cardName + ", ALC892 Analog\n5.1 Surround output to Front, Center, Rear and Subwoofer speakers", "Output" },
        { "dmix:" + card + ",DEV=0", cardName + ", ALC892 Analog\nDirect sample mixing device", "Output" },
        { "dsnoop:" + card + ",DEV=0", cardName + ", ALC892 Analog\nDirect sample snooping device", "Input" },
        { "hdmi:" + card + ",DEV=3", cardName + ", HDMI 0\nHDMI Audio Output", "Output" },
    };
}

// An endpoint event as the tests list them: "+id" appeared, "-id" went.
inline std::string endpointEventText (const platform::AudioEndpointEvent& e)
{
    return (e.kind == platform::endpointAdded ? "+" : "-") + e.endpointId.toStdString();
}

} // namespace tarvelo::test
