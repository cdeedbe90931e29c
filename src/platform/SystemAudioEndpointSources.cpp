// The system's endpoint sources: ALSA through its control and name-hint
// interfaces, JACK through libjack loaded at run time (platform/JackLibrary.h),
// so the program runs where JACK is not installed.
#include "platform/AudioEndpoints.h"
#include "platform/JackClientLock.h"
#include "platform/JackLibrary.h"

#include <alsa/asoundlib.h>

namespace tarvelo::platform
{
namespace
{
// Queries ALSA afresh on each call and keeps nothing between calls; the handles and lists it opens
// are released before the method returns.
class SystemAlsaCardSource final : public IAlsaCardSource
{
public:
    juce::StringArray cardIds() override
    {
        juce::StringArray ids;
        // snd_card_next() turns -1 into the first card and gives -1 after the last. The advance
        // sits in the condition, so `continue` moves on to the next card.
        for (int card = -1; snd_card_next (&card) == 0 && card >= 0;)
        {
            snd_ctl_t* control = nullptr;
            const auto device = "hw:" + juce::String (card);
            // A card that cannot be opened is left out, so a position in the result is not a card
            // number: with card 1 unavailable, cards 0 and 2 become entries 0 and 1.
            if (snd_ctl_open (&control, device.toRawUTF8(), SND_CTL_NONBLOCK) < 0)
                continue;
            snd_ctl_card_info_t* info = nullptr;
            snd_ctl_card_info_alloca (&info);
            if (snd_ctl_card_info (control, info) >= 0)
                ids.add (juce::String::fromUTF8 (snd_ctl_card_info_get_id (info)));
            snd_ctl_close (control);
        }
        return ids;
    }

    std::vector<AlsaPcmHint> pcmHints() override
    {
        std::vector<AlsaPcmHint> hints;
        void** list = nullptr;
        if (snd_device_name_hint (-1, "pcm", &list) != 0 || list == nullptr)
            return hints;
        for (auto** h = list; *h != nullptr; ++h)
            hints.push_back ({ hintText (*h, "NAME"), hintText (*h, "DESC"), hintText (*h, "IOID") });
        snd_device_name_free_hint (list);
        return hints;
    }

private:
    // ALSA allocates the hint text, so it must be freed here once copied. A field the hint lacks
    // comes back as null and ends as empty text.
    static juce::String hintText (const void* hint, const char* field)
    {
        char* text = snd_device_name_get_hint (hint, field);
        const auto s = juce::String::fromUTF8 (text);
        ::free (text);
        return s;
    }
};

class SystemJackClientSource final : public IJackClientSource
{
public:
    // No value means that JACK could not be asked; an empty list means that no physical playback
    // port was found.
    std::optional<juce::StringArray> physicalPlaybackClients() override
    {
        const auto& jack = JackLibrary::get();
        if (! jack.loaded())
            return std::nullopt;

        // A client the process keeps open, or one open only while it looks.
        JackClientLock lock;
        auto* client = lock.lookUpClient();
        if (client == nullptr)
            return std::nullopt;

        juce::StringArray clients;
        // Playback ports are inputs as JACK sees them. Port names read "client:port", so
        // system:playback_1 and system:playback_2 give the single entry "system".
        if (const char** ports = jack.getPorts (client, nullptr, nullptr, JackPortIsInput | JackPortIsPhysical))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
                clients.addIfNotAlreadyThere (juce::String::fromUTF8 (ports[i]).upToFirstOccurrenceOf (":", false, false));
            jack.freeMemory (ports);
        }
        return clients;
    }
};
} // namespace

std::unique_ptr<IAlsaCardSource> makeSystemAlsaCardSource()
{
    return std::make_unique<SystemAlsaCardSource>();
}

std::unique_ptr<IJackClientSource> makeSystemJackClientSource()
{
    return std::make_unique<SystemJackClientSource>();
}

} // namespace tarvelo::platform
