/*
 * Opens one named output device and keeps it fed from a ring that is filled at another clock rate.
 * open() takes the rate and block size the device really runs at, has prepareBridge() size the
 * ring and reader from them, and registers the callback last. From then on the device thread pulls
 * frames through the reader as long as `ready` is set. close() clears that flag first, then
 * unregisters the callback and closes the device.
 */
#include "audio/devices/AudioOutputHost.h"

#include "audio/devices/OutputDeviceScan.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{
// 48000 as "48000", 48000.5 as "48000.5".
juce::String rateForLog (double rate)
{
    // Whole rates go through an integer, since trimming the zeros of "48000.000" would leave the
    // decimal point behind.
    return rate == std::floor (rate) ? juce::String ((juce::int64) rate) : juce::String (rate, 3).trimCharactersAtEnd ("0");
}
} // namespace

AudioOutputHost::AudioOutputHost (const DeviceTypeSetup& addDeviceTypes)
{
    if (addDeviceTypes)
        addDeviceTypes (deviceManager);
}

AudioOutputHost::~AudioOutputHost()
{
    // The device callback uses the ring, the reader and the work buffers, so it must be
    // unregistered before these members are destroyed.
    close();
}

bool AudioOutputHost::fail (const juce::String& reason)
{
    juce::Logger::writeToLog ("[audio.aux] open failed reason=" + reason.quoted());
    deviceManager.closeAudioDevice();
    return false;
}

juce::String AudioOutputHost::findDeviceType (const juce::String& deviceName)
{
    // Rescanned: a device may have come back since the last scan.
    return deviceTypeListing (scanOutputDevices (deviceManager), deviceName);
}

bool AudioOutputHost::open (const juce::String& deviceName, int bus, double primaryRate, int primaryBlock)
{
    juce::Logger::writeToLog ("[audio.aux] open requested bus=" + juce::String (bus) + " device="
                              + deviceName.quoted());
    if (opened)
        close();
    if (deviceName.isEmpty())
        return fail ("empty device name");   // no device is touched

    // Exactly the named device of the type that lists it; no fallback.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", findDeviceType (deviceName));
    setup.setAttribute ("audioOutputDeviceName", deviceName);
    setup.setAttribute ("audioInputDeviceName", "");
    // The last argument rules out the fallback: on failure JUCE returns the error text and does
    // not select a default device.
    const auto error = deviceManager.initialise (0, 2, &setup, false);
    if (error.isNotEmpty())
        return fail (error);
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return fail ("no device");

    const double auxRate = device->getCurrentSampleRate();
    const int auxBlock = device->getCurrentBufferSizeSamples();
    status.deviceName = device->getName();
    prepareBridge (primaryRate, primaryBlock, auxRate, auxBlock);
    juce::Logger::writeToLog ("[audio.aux] opened device=" + status.deviceName.quoted() + " type="
                              + device->getTypeName().quoted() + " primary=" + rateForLog (primaryRate) + "/"
                              + juce::String (primaryBlock) + " aux=" + rateForLog (auxRate) + "/"
                              + juce::String (auxBlock) + " cap=" + juce::String (status.capacity)
                              + " fill=" + juce::String (status.targetFill));

    deviceStopped.store (false, std::memory_order_release);
    // Taken before the callback is registered, because the count is never reset. With 120 here,
    // isStarting() holds until the count reaches 121; read after registration, it could already
    // include the first callback.
    callbacksAtOpen = getCallbackCount();
    deviceManager.addAudioCallback (this);
    opened = callbackRegistered = true;
    return true;
}

void AudioOutputHost::close()
{
    // prepareBridge() sets `ready` without opening a device, so that flag alone is also enough to
    // need the full close.
    if (! (opened || callbackRegistered || ready.load (std::memory_order_acquire)))
    {
        ready.store (false, std::memory_order_release);
        return;
    }
    ready.store (false, std::memory_order_release);
    juce::Logger::writeToLog ("[audio.aux] close requested");
    if (callbackRegistered)
        deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
    opened = callbackRegistered = false;
    status.deviceName = {};
    juce::Logger::writeToLog ("[audio.aux] closed");
}

void AudioOutputHost::prepareBridge (double primaryRate, int primaryBlock, double auxRate, int auxBlock)
{
    // An unknown auxiliary rate takes the primary rate, which makes the reader's ratio 1.
    const double r1 = primaryRate > 0.0 ? primaryRate : 48000.0;
    const double r2 = auxRate > 0.0 ? auxRate : r1;
    const int b2 = auxBlock > 0 ? std::clamp (auxBlock, 1, 8192) : 1;
    const int b1 = std::max (primaryBlock, 1);

    // Room for 30 ms, or one auxiliary block in primary frames plus one
    // primary block, whichever is more; the ring holds twice that.
    const int most = std::max (std::max ((int) std::ceil (0.03 * r1), 1),
                               (int) std::ceil (b2 * r1 / std::max (r2, 1.0)) + std::max (b1, 64));
    // At 48000 Hz on both sides with blocks of 2048, `most` is 2048 + 2048 = 4096, above the 1440
    // frames of 30 ms; the capacity becomes 8192 and the target fill 4096. With small blocks the
    // 100 ms term decides: 4800 frames, filled to 1440.
    const int capacity = std::max ({ 2 * most, 4 * b1, (int) std::ceil (0.1 * r1) });
    const int targetFill = std::min (std::max (capacity - 1, 1), most);

    ring.prepare (capacity);
    reader.prepare (&ring, targetFill, r1 / r2, b2);

    status.auxRate = r2;
    status.auxBlock = b2;
    status.capacity = capacity;
    status.targetFill = targetFill;
    for (auto& work : monoWork)
        work.assign ((size_t) monoWorkFrames, 0.0f);
    // Set last: the release store pairs with the callback's acquire load, so a callback that sees
    // true also sees the sized ring, reader and work buffers.
    ready.store (true, std::memory_order_release);
}

void AudioOutputHost::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                        int numOutputChannels, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    callbackCount.fetch_add (1, std::memory_order_acq_rel);
    // Silence comes first, so the early returns below and any channels past the second leave no
    // stale samples in the device's buffers.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], std::max (numSamples, 0));

    if (! ready.load (std::memory_order_acquire) || numOutputChannels <= 0 || numSamples <= 0
        || outputChannelData[0] == nullptr)
        return;

    if (numOutputChannels >= 2)
    {
        if (outputChannelData[1] != nullptr)
            reader.readStereo (outputChannelData[0], outputChannelData[1], numSamples);
        return;
    }

    // One channel: the bus's two sides averaged.
    const int frames = std::min (numSamples, monoWorkFrames);
    float* left = monoWork[0].data();
    float* right = monoWork[1].data();
    reader.readStereo (left, right, frames);
    float* out = outputChannelData[0];
    for (int i = 0; i < frames; ++i)
        out[i] = (left[i] + right[i]) * 0.5f;
}

} // namespace tarvelo
