/*
 * Keeps the remembered output devices as JSON text in the settings and as a list in memory, which
 * the find methods search. upsertProfile, setPreferredProfile and updateProfile each express their
 * change as a function and hand it to commit. commit applies it to the freshly read stored list
 * and adopts the result, or applies it to the list in memory when the write did not succeed. A
 * change function can therefore run twice, on two different lists, and must not rely on pointers
 * into either. Loading or committing can invalidate pointers that the find methods returned
 * earlier.
 */
#include "audio/devices/AudioDeviceProfiles.h"

#include <algorithm>
#include <optional>

namespace tarvelo
{
namespace
{
// The property names must stay the same as those read in profileFromVar; a name changed on one
// side only would make that field come back at its default.
juce::var profileToVar (const AudioDeviceProfile& p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("profileId", p.profileId);
    o->setProperty ("userLabel", p.userLabel);
    o->setProperty ("backendName", p.backendName);
    o->setProperty ("deviceName", p.deviceName);
    o->setProperty ("deviceIdentifier", p.deviceIdentifier);
    o->setProperty ("stableHardwareId", p.stableHardwareId);
    o->setProperty ("containerId", p.containerId);
    o->setProperty ("endpointId", p.endpointId);
    o->setProperty ("lastSuccessfulSampleRate", p.lastSuccessfulSampleRate);
    o->setProperty ("lastSuccessfulBlockSize", (int) p.lastSuccessfulBlockSize);
    o->setProperty ("lastKnownOutputChannels", (int) p.lastKnownOutputChannels);
    // Written as ISO 8601 text rather than as a number; profileFromVar turns it back into
    // milliseconds.
    o->setProperty ("lastSuccessfulOpenTime", juce::Time (p.lastSuccessfulOpenTime).toISO8601 (true));
    o->setProperty ("lastFailureReason", p.lastFailureReason);
    o->setProperty ("wasLastOpenSuccessful", p.wasLastOpenSuccessful);
    o->setProperty ("preferredForStartup", p.preferredForStartup);
    o->setProperty ("endpointReconcileConfidence", p.endpointReconcileConfidence);
    o->setProperty ("endpointReconcileReason", p.endpointReconcileReason);
    return juce::var (o);
}

AudioDeviceProfile profileFromVar (const juce::var& v)
{
    AudioDeviceProfile p;
    auto* o = v.getDynamicObject();
    if (o == nullptr)
        return p;
    // The four readers give an empty text, zero or false for a missing key, so a stored object
    // that lacks some fields still loads.
    const auto text = [o] (const char* key) { return o->hasProperty (key) ? o->getProperty (key).toString() : juce::String(); };
    const auto number = [o] (const char* key) { return o->hasProperty (key) ? (double) o->getProperty (key) : 0.0; };
    const auto integer = [o] (const char* key) { return o->hasProperty (key) ? (int) o->getProperty (key) : 0; };
    const auto flag = [o] (const char* key) { return o->hasProperty (key) && (bool) o->getProperty (key); };

    p.profileId = text ("profileId");
    p.userLabel = text ("userLabel");
    p.backendName = text ("backendName");
    p.deviceName = text ("deviceName");
    p.deviceIdentifier = text ("deviceIdentifier");
    p.stableHardwareId = text ("stableHardwareId");
    p.containerId = text ("containerId");
    p.endpointId = text ("endpointId");
    p.lastSuccessfulSampleRate = number ("lastSuccessfulSampleRate");
    p.lastSuccessfulBlockSize = integer ("lastSuccessfulBlockSize");
    p.lastKnownOutputChannels = integer ("lastKnownOutputChannels");
    const auto openTime = text ("lastSuccessfulOpenTime");
    // An empty or missing time stays 0, the field's default, without being parsed.
    p.lastSuccessfulOpenTime = openTime.isNotEmpty() ? juce::Time::fromISO8601 (openTime).toMilliseconds() : 0;
    p.lastFailureReason = text ("lastFailureReason");
    p.wasLastOpenSuccessful = flag ("wasLastOpenSuccessful");
    p.preferredForStartup = flag ("preferredForStartup");
    p.endpointReconcileConfidence = text ("endpointReconcileConfidence");
    p.endpointReconcileReason = text ("endpointReconcileReason");
    return p;
}

// The profile of a device: the first with this identifier (when it is not
// empty), else the first with this backend and device name.
AudioDeviceProfile* findDeviceProfile (std::vector<AudioDeviceProfile>& list, const juce::String& identifier,
                                       const juce::String& backendName, const juce::String& deviceName)
{
    if (identifier.isNotEmpty())
        for (auto& p : list)
            if (p.deviceIdentifier == identifier)
                return &p;
    // Also reached when an identifier was given but no profile has it, so a device whose
    // identifier has changed is still found by its names.
    for (auto& p : list)
        if (p.backendName == backendName && p.deviceName == deviceName)
            return &p;
    return nullptr;
}

// The pointer is into `list` and is good only until that list grows or is replaced.
AudioDeviceProfile* findById (std::vector<AudioDeviceProfile>& list, const juce::String& id)
{
    for (auto& p : list)
        if (p.profileId == id)
            return &p;
    return nullptr;
}
} // namespace

juce::String profilesToJson (const std::vector<AudioDeviceProfile>& profiles)
{
    juce::Array<juce::var> array;
    for (const auto& p : profiles)
        array.add (profileToVar (p));
    // All on one line, with up to 15 decimal places for fractional numbers such as the sample
    // rate.
    return juce::JSON::toString (juce::var (array), true, 15);
}

std::vector<AudioDeviceProfile> profilesFromJson (const juce::String& text)
{
    std::vector<AudioDeviceProfile> list;
    if (text.isEmpty())
        return list;
    const auto parsed = juce::JSON::parse (text);
    // Text that does not parse gives a value that is no array, so it ends in the same empty list
    // as other JSON that is not an array.
    if (const auto* array = parsed.getArray())
        for (const auto& element : *array)
            list.push_back (profileFromVar (element));
    return list;
}

AudioDeviceProfileStore::AudioDeviceProfileStore (juce::PropertiesFile* settingsFile, SettingsBatchWriter batchWriter)
    : settings (settingsFile), writer (std::move (batchWriter))
{
}

// Clears first, so without a settings file, or with nothing stored, the list ends up empty instead
// of keeping old entries.
void AudioDeviceProfileStore::load()
{
    profiles.clear();
    if (settings != nullptr)
        profiles = profilesFromJson (settings->getValue (settingsKey));
}

// Unlike commit, this does not read the stored list again: the list in memory replaces it as a
// whole. It leaves lastChangeSaved alone.
bool AudioDeviceProfileStore::save()
{
    if (! writer)
        return false;
    const auto text = profilesToJson (profiles);
    return writer ([&text] (juce::PropertiesFile& file) { file.setValue (settingsKey, text); });
}

void AudioDeviceProfileStore::commit (const Change& change)
{
    // Reset before anything else, so that both ways into the memory-only path below, no writer and
    // a failed write, report false.
    lastChangeSaved = false;
    if (writer)
    {
        // Stays empty if the writer never runs the edit, which tells that case apart from an edit
        // that produced an empty list.
        std::optional<std::vector<AudioDeviceProfile>> written;
        const bool saved = writer ([&] (juce::PropertiesFile& file)
        {
            auto stored = profilesFromJson (file.getValue (settingsKey));
            change (stored);
            file.setValue (settingsKey, profilesToJson (stored));
            // Moved only after the text has been made from it; the other way round an empty list
            // would be stored.
            written = std::move (stored);
        });
        // Both are needed: a true result without a run of the edit would leave nothing to adopt.
        lastChangeSaved = saved && written.has_value();
        if (lastChangeSaved)
        {
            profiles = std::move (*written);
            return;
        }
        juce::Logger::writeToLog ("AudioDeviceProfileStore: profile change kept in memory only (settings write failed)");
    }
    // After a failed write this is the second run of the same change, now on the list in memory.
    change (profiles);
}

juce::String AudioDeviceProfileStore::upsertProfile (const juce::String& backendName, const juce::String& deviceName,
                                                     const juce::String& deviceIdentifier, double sampleRate,
                                                     int blockSize, int outputChannels)
{
    // A device this instance knows keeps its id even if the stored list lost it.
    const auto* known = findDeviceProfile (profiles, deviceIdentifier, backendName, deviceName);
    // Id and time are fixed before commit, so that a second run of the change gives a new profile
    // the same values as the first.
    const auto idForNew = known != nullptr ? known->profileId : juce::Uuid().toDashedString();
    const auto now = juce::Time::currentTimeMillis();

    juce::String id;
    commit ([&] (std::vector<AudioDeviceProfile>& list)
    {
        auto* p = findDeviceProfile (list, deviceIdentifier, backendName, deviceName);
        if (p == nullptr)
        {
            AudioDeviceProfile fresh;
            fresh.profileId = idForNew;
            fresh.backendName = backendName;
            fresh.deviceName = deviceName;
            fresh.deviceIdentifier = deviceIdentifier;
            list.push_back (fresh);
            // Taken from the list after the insertion, since push_back stores a copy and the
            // fields set below must land in that copy.
            p = &list.back();
        }
        // Only the facts of this opening are refreshed. The label, the preferred mark and the
        // endpoint link of a known profile stay as they are.
        p->lastSuccessfulSampleRate = sampleRate;
        p->lastSuccessfulBlockSize = blockSize;
        p->lastKnownOutputChannels = outputChannels;
        p->lastSuccessfulOpenTime = now;
        p->lastFailureReason.clear();
        p->wasLastOpenSuccessful = true;
        id = p->profileId;
    });
    sendEvent ("audio.profile.saved", "id=" + id + " device=" + deviceName);
    return id;
}

bool AudioDeviceProfileStore::setPreferredProfile (const juce::String& profileId)
{
    // Compares each flag with the value it should have. With A preferred, asking for A again
    // changes nothing, while asking for B differs at A and at B. An id that no profile has clears
    // the mark wherever it is set.
    const bool anyChange = std::any_of (profiles.begin(), profiles.end(), [&] (const AudioDeviceProfile& p)
    {
        return p.preferredForStartup != (profileId.isNotEmpty() && p.profileId == profileId);
    });
    if (! anyChange)
        return false;
    commit ([&] (std::vector<AudioDeviceProfile>& list)
    {
        // Sets every flag in the list, so a mark on another stored profile is cleared in the same
        // write. The check for an empty id keeps a profile that itself has an empty id from being
        // marked.
        for (auto& p : list)
            p.preferredForStartup = profileId.isNotEmpty() && p.profileId == profileId;
    });
    return true;
}

void AudioDeviceProfileStore::updateProfile (const juce::String& profileId,
                                             const std::function<void (AudioDeviceProfile&)>& change)
{
    // The id must be known in memory; a profile that exists only in the stored list is not
    // changed.
    const auto* known = findById (profiles, profileId);
    if (known == nullptr)
        return;
    const auto copy = *known;
    commit ([&] (std::vector<AudioDeviceProfile>& list)
    {
        auto* p = findById (list, profileId);
        if (p == nullptr)
        {
            // The stored list may have lost the profile; it is put back as this instance knows it
            // before the change is applied.
            list.push_back (copy);
            p = &list.back();
        }
        change (*p);
    });
}

const AudioDeviceProfile* AudioDeviceProfileStore::findPreferred() const
{
    for (const auto& p : profiles)
        if (p.preferredForStartup)
            return &p;
    return nullptr;
}

// Compares names exactly, including case, and does not look at the device identifier, unlike
// findDeviceProfile.
const AudioDeviceProfile* AudioDeviceProfileStore::findByDevice (const juce::String& backendName,
                                                                const juce::String& deviceName) const
{
    for (const auto& p : profiles)
        if (p.backendName == backendName && p.deviceName == deviceName)
            return &p;
    return nullptr;
}

void AudioDeviceProfileStore::sendEvent (const juce::String& code, const juce::String& detail)
{
    if (eventSink)
        eventSink (code, detail);
}

} // namespace tarvelo
