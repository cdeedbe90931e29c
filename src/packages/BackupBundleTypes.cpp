/*
 * Keeps settings as two parallel lists, where a key's position finds its value.
 */
#include "packages/BackupBundleTypes.h"

namespace tarvelo::BackupBundlePackage
{

void SettingsValues::set (const juce::String& key, const juce::String& value)
{
    const auto index = keys.indexOf (key, true);
    // A key already present keeps its place and first spelling; only its value changes.
    if (index >= 0)
    {
        values.set (index, value);
        return;
    }
    keys.add (key);
    values.add (value);
}

juce::String SettingsValues::get (const juce::String& key) const
{
    const auto index = keys.indexOf (key, true);
    return index >= 0 ? values[index] : juce::String();
}

} // namespace tarvelo::BackupBundlePackage
