/*
 * Works out which output buses a device has channels for, and turns a device status into the names
 * and the one-line text shown for it. describeOutputCapability tests the routing against the
 * channel count, while formatAudioStatusLine picks its wording by state and adds the missing
 * preferred device where a device is in use. The functions change none of their arguments and keep
 * no changing state between calls.
 */
#include "audio/devices/AudioDeviceStatus.h"

#include "audio/devices/AuxOutputRouting.h"
#include "audio/engine/BusRouting.h"

namespace tarvelo
{
namespace
{
// The bus needs all its channels: one that starts at 2 with a count of 2 fits from 4 outputs up. A
// negative start or a count of zero never fits.
bool busFits (const BusRouting& routing, int bus, int outputChannels)
{
    const int start = routing.start (bus);
    const int count = routing.count (bus);
    return start >= 0 && count > 0 && outputChannels >= start + count;
}

// " | preferred "<name>" missing" while the preferred device is not the open one.
juce::String preferredSuffix (const AudioDeviceStatus& s)
{
    if (! s.preferredDeviceMissing)
        return {};
    return " | preferred \"" + s.preferredDeviceName + "\" missing";
}
} // namespace

juce::String audioDeviceStateName (std::uint32_t state)
{
    // Indexed by the state's number, so the order matters and a new state needs its name at the
    // matching position. Numbers from 8 up read as "Unknown".
    static const char* const names[] = { "Unknown",    "Running",    "Warning",   "DeviceLost",
                                         "Recovering", "SafeStereo", "Suspended", "Failed" };
    return state < std::size (names) ? names[state] : names[0];
}

// A warning and Safe Stereo count as working; lost, recovering, suspended and failed devices do
// not.
bool isWorkingAudioState (std::uint32_t state) noexcept
{
    return state == audioStateRunning || state == audioStateWarning || state == audioStateSafeStereo;
}

OutputCapability describeOutputCapability (const BusRouting& routing, int outputChannels)
{
    OutputCapability c;
    // Set before the early returns, so it is valid for every channel count.
    c.masterFits = busFits (routing, masterBus, outputChannels);
    if (outputChannels <= 0)
    {
        c.message = "No output channels available.";
        return c;
    }
    if (outputChannels <= 2)
    {
        c.stereoOnly = true;
        // 62 is 2 + 4 + 8 + 16 + 32, bits 1 to 5 in the `1u << bus` layout used below: headphones
        // and the four matrix buses, whatever their routing says.
        c.mutedBusMask = 62;
        c.message = "Audio device exposes only stereo output. Headphones and Matrix buses are muted until a "
                    "multi-channel device is selected.";
        return c;
    }

    // Indexed by bus - 1, so the entries must follow the bus numbering and there must be one for
    // each bus from headphones up to outputBusCount.
    bool* const fits[] = { &c.headphonesFits, &c.matrix1Fits, &c.matrix2Fits, &c.matrix3Fits, &c.matrix4Fits };
    juce::StringArray muted;
    for (int bus = headphonesBus; bus < outputBusCount; ++bus)
    {
        *fits[bus - 1] = busFits (routing, bus, outputChannels);
        if (! *fits[bus - 1])
        {
            // With 4 outputs, headphones at start 2 and count 2 fit; matrix 1, bus 2, at start 4
            // needs 6 and sets bit 2, value 4.
            c.mutedBusMask |= 1u << bus;
            muted.add (AuxOutputRouting::busDisplayName (bus));
        }
    }
    if (! muted.isEmpty())
        c.message = "Some output buses don't fit the device's channel count and are muted: " + muted.joinIntoString (", ")
                    + ".";
    return c;
}

juce::String formatAudioStatusLine (const AudioDeviceStatus& s)
{
    switch (s.state)
    {
        case audioStateRunning:
        case audioStateWarning:
        {
            juce::String text ("Audio: ");
            text << (s.state == audioStateRunning ? "OK" : "WARN");
            // Empty or zero parts are left out together with their separator; the output count is
            // always shown.
            if (s.backendName.isNotEmpty())
                text << " | " << s.backendName;
            if (s.deviceName.isNotEmpty())
                text << " | " << s.deviceName;
            // Whole thousands, cut and not rounded: 48000 gives "48k" and 44100 gives "44k".
            if (s.sampleRate > 0.0)
                text << " | " << (juce::int64) (s.sampleRate / 1000.0) << "k";
            if (s.blockSize > 0)
                text << " | " << s.blockSize;
            text << " | " << s.outputChannels << " outs" << preferredSuffix (s);
            return text;
        }
        case audioStateDeviceLost:
            return "Audio: NO OUTPUT | "
                   + (s.deviceName.isNotEmpty() ? s.deviceName + " disconnected" : juce::String ("Device missing"))
                   + " | recovering...";
        case audioStateRecovering:
            return "Audio: RECOVERING | " + (s.userMessage.isNotEmpty() ? s.userMessage : s.deviceName);
        case audioStateSafeStereo:
            return "Audio: SAFE STEREO | " + s.deviceName + " | Master only | Headphones/Matrix muted"
                   + preferredSuffix (s);
        case audioStateSuspended:
            return "Audio: SUSPENDED | " + (s.userMessage.isNotEmpty() ? s.userMessage : s.deviceName);
        case audioStateFailed:
            return "Audio: NO OUTPUT | "
                   + (s.userMessage.isNotEmpty() ? s.userMessage : juce::String ("Audio backend failed"))
                   + " | Open Audio Settings";
        // Covers the unknown state and any number without a case above.
        default:
            return "Audio: --";
    }
}

} // namespace tarvelo
