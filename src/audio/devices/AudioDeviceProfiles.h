#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

// One output device that has opened well, as remembered across runs. Each
// field's name is its key in the stored JSON object, in this order.
struct AudioDeviceProfile
{
    juce::String profileId;          // dashed lower-case UUID
    juce::String userLabel;          // kept as read
    juce::String backendName;
    juce::String deviceName;
    juce::String deviceIdentifier;
    juce::String stableHardwareId;   // kept as read
    juce::String containerId;        // kept as read
    juce::String endpointId;         // linked by the endpoint reconciliation
    double lastSuccessfulSampleRate = 0.0;
    std::int32_t lastSuccessfulBlockSize = 0;
    std::int32_t lastKnownOutputChannels = 0;
    std::int64_t lastSuccessfulOpenTime = 0; // ms since 1970-01-01 UTC
    juce::String lastFailureReason;
    bool wasLastOpenSuccessful = false;
    bool preferredForStartup = false;
    juce::String endpointReconcileConfidence; // "high", "ambiguous" or empty
    juce::String endpointReconcileReason;

    bool operator== (const AudioDeviceProfile&) const = default;
};

// The stored text of a profile list: a compact JSON array, one object per
// profile with its 17 keys in order...
juce::String profilesToJson (const std::vector<AudioDeviceProfile>& profiles);
// ...and back. Text that is not a JSON array gives an empty list; an element
// that is not an object gives a profile with every field at its default.
std::vector<AudioDeviceProfile> profilesFromJson (const juce::String& text);

// The audio device profiles of this user, kept in the user settings under
// "audioDeviceProfiles". Every change is written through the settings'
// locked batch write: inside the lock the stored list is read again, only
// this change is applied to it, and the result becomes the list in memory,
// so profiles another running instance saved meanwhile are kept. Owned by
// the main component; message thread only.
class AudioDeviceProfileStore final
{
public:
    static constexpr const char* settingsKey = "audioDeviceProfiles";

    // Runs an edit of the settings file as one locked write (the settings
    // store's applyBatch); true when it was saved.
    using SettingsBatchWriter = std::function<bool (std::function<void (juce::PropertiesFile&)>)>;
    // A change of the list, applied to the freshly read stored list.
    using Change = std::function<void (std::vector<AudioDeviceProfile>&)>;

    // `settings` (read at load) may be null; without a writer changes stay in memory.
    AudioDeviceProfileStore (juce::PropertiesFile* settings, SettingsBatchWriter writer);

    void load();
    // Writes the whole list in memory (one locked write).
    bool save();

    // Inserts or refreshes the profile of a device that started well (found by
    // identifier, else by backend and device name); returns its profile id.
    juce::String upsertProfile (const juce::String& backendName, const juce::String& deviceName,
                                const juce::String& deviceIdentifier, double sampleRate, int blockSize,
                                int outputChannels);
    // Marks exactly the profile with this id preferred (none for an empty id).
    // Writes only when a flag changes; true when one did.
    bool setPreferredProfile (const juce::String& profileId);
    // Applies `change` to the profile with this id, stored and in memory.
    void updateProfile (const juce::String& profileId, const std::function<void (AudioDeviceProfile&)>& change);

    const std::vector<AudioDeviceProfile>& getProfiles() const noexcept { return profiles; }
    // Whether the last change reached the settings file.
    bool wasLastChangeSaved() const noexcept { return lastChangeSaved; }
    // The first profile marked preferred, or null.
    const AudioDeviceProfile* findPreferred() const;
    // The first profile with this backend and device name, or null.
    const AudioDeviceProfile* findByDevice (const juce::String& backendName, const juce::String& deviceName) const;

    // Receives ("audio.profile.saved", "id=... device=...") and the like.
    std::function<void (const juce::String& code, const juce::String& detail)> eventSink;

private:
    // Applies `change` to the stored list under the lock and adopts the
    // result; when that write fails, to the list in memory.
    void commit (const Change& change);
    void sendEvent (const juce::String& code, const juce::String& detail);

    juce::PropertiesFile* settings = nullptr;
    SettingsBatchWriter writer;
    std::vector<AudioDeviceProfile> profiles;
    bool lastChangeSaved = false;
};

} // namespace tarvelo
