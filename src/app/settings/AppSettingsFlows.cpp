/*
 * Keeps a copy in memory of each application setting, fills these mirrors at start-up and hands
 * the stored layout, sidebar, output and streaming choices to the main component through
 * callbacks. Later changes enter through setters that update the mirror first and then write it
 * out. Most values go to the settings store, while the coordination values go into the active
 * profile's file and are then published to the runtime and the instance status. Saving and
 * publishing take their values from the mirrors, so a mirror must be assigned before either runs.
 */
#include "app/settings/AppSettingsFlows.h"

#include "app/shell/AppPaths.h"
#include "app/support/InstanceStatus.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/InstanceSettings.h"
#include "runtime/RuntimeServices.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsCatalogue.h"

namespace tarvelo
{

AppSettingsFlows::AppSettingsFlows (AppSettingsServices servicesToUse, AppSettingsCallbacks callbacksToUse)
    : services (std::move (servicesToUse)), callbacks (std::move (callbacksToUse))
{
}

void AppSettingsFlows::loadApplicationSettings()
{
    auto& settings = services.settings;
    // Without a settings file the mirrors keep their initial values and no callback runs, so the
    // views and the engine stay as they are.
    if (settings.getUserSettings() == nullptr)
        return;

    mediaUploadsPathText = settings.getString (settings_key::mediaUploadsPath, {});
    mediaDeleteOnRemove = readMediaDeleteOnRemove (settings);
    defaultSetsFolderText = settings.getString (settings_key::defaultSetsFolder, {});
    allowMultipleInstances = readAllowMultipleInstances (settings);

    const int layout = readCartWallLayout (settings, callbacks.cartwallPanelCount());
    // Other results are ignored: a 3, for example, leaves the cart wall with the panels it has.
    if (layout == 1 || layout == 2 || layout == 4)
        callbacks.applyCartwallLayout (layout);
    // Called without a test, as are cartwallPanelCount and applyOutputSettings, so these must be
    // set before loading: an empty std::function throws when called. applyDeckStreaming may be
    // left empty.
    callbacks.applyRightSidebarCollapsed (readRightSidebarCollapsed (settings));
    // The output channel mode and the processing preset into the engine.
    callbacks.applyOutputSettings (readOutputChannelMode (settings), readProcessingPreset (settings));
    if (callbacks.applyDeckStreaming)
        callbacks.applyDeckStreaming (settings.getBool (settings_key::deckStreamEnabled, true));

    // Coordination comes from the profile. The mirrors are assigned directly rather than through
    // the setters, so loading neither rewrites the profile nor publishes anything.
    const auto coordination = readInstanceCoordinationSettings (settings, services.profilesFolder);
    activeProfileId = coordination.activeProfileId;
    coordinationAction = coordination.action;
    coordinationGroup = coordination.group;
    protectionLevel = coordination.protectionLevel;
}

void AppSettingsFlows::loadHotkeyMode()
{
    hotkeysEnabled = readHotkeysEnabled (services.settings);
}

void AppSettingsFlows::loadHotkeyPreset()
{
    hotkeyPresetId = readHotkeyPresetId (services.settings);
}

void AppSettingsFlows::loadCustomHotkeyLayout()
{
    customHotkeyLayoutText = readCustomHotkeyLayout (services.settings);
    // The keyboard flows build the layout from this text when it changes.
}

//==============================================================================
void AppSettingsFlows::setMediaDeleteOnRemove (bool shouldDelete)
{
    mediaDeleteOnRemove = shouldDelete;
    services.settings.setBool (settings_key::mediaDeleteOnRemove, shouldDelete);
}

void AppSettingsFlows::setMediaUploadsPathText (const juce::String& text)
{
    mediaUploadsPathText = text;
    services.settings.setString (settings_key::mediaUploadsPath, text);
}

void AppSettingsFlows::setDefaultSetsFolderText (const juce::String& text)
{
    defaultSetsFolderText = text;
    services.settings.setString (settings_key::defaultSetsFolder, text);
}

void AppSettingsFlows::setAllowMultipleInstances (bool allow)
{
    allowMultipleInstances = allow;
    services.settings.setBool (settings_key::allowMultipleInstances, allow);
}

void AppSettingsFlows::setCoordinationAction (CoordinationAction action)
{
    // An unchanged value ends here, which spares a profile write and a publication. The group and
    // protection level setters do the same.
    if (action == coordinationAction)
        return;
    coordinationAction = action;
    saveActiveProfileSettings();
    publishCoordination();
}

void AppSettingsFlows::setCoordinationGroup (const juce::String& group)
{
    if (group == coordinationGroup)
        return;
    coordinationGroup = group;
    saveActiveProfileSettings();
    publishCoordination();
}

void AppSettingsFlows::setProtectionLevel (InstanceProtectionLevel level)
{
    if (level == protectionLevel)
        return;
    protectionLevel = level;
    saveActiveProfileSettings();
    publishCoordination();
}

void AppSettingsFlows::saveActiveProfileSettings()
{
    // The fallback is stored in the mirror itself, so a publishCoordination() that follows names
    // "default" too, the profile just written.
    if (activeProfileId.isEmpty())
        activeProfileId = "default";
    const auto& folder = services.profilesFolder;
    // Loaded first and then changed, so what the profile holds besides the four values set below
    // is carried over into the saved file.
    auto profile = loadInstanceProfile (folder, activeProfileId);
    profile.profileId = activeProfileId;
    profile.coordinationAction = coordinationAction;
    profile.coordinationGroup = coordinationGroup;
    profile.protectionLevel = protectionLevel;
    folder.createDirectory();
    saveInstanceProfile (folder, profile);
}

void AppSettingsFlows::adoptActiveProfile (const juce::String& profileId, CoordinationAction action,
                                           const juce::String& group, InstanceProtectionLevel level)
{
    // All four change together. Going through the three setters instead could save and publish up
    // to three times, with old and new values mixed in between.
    activeProfileId = profileId;
    coordinationAction = action;
    coordinationGroup = group;
    protectionLevel = level;
}

void AppSettingsFlows::publishCoordination()
{
    services.runtime.publishCoordination (coordinationAction, coordinationGroup, protectionLevel, activeProfileId);
    // A copy is changed and handed back whole, so the status fields that have nothing to do with
    // coordination keep their values.
    auto status = services.instanceStatus.getStatus();
    status.coordinationAction = coordinationAction;
    status.coordinationGroup = coordinationGroup;
    status.protectionLevel = protectionLevel;
    services.instanceStatus.setStatus (status);
}

void AppSettingsFlows::refreshPads()
{
    if (callbacks.refreshPadsFromModel)
        callbacks.refreshPadsFromModel();
}

void AppSettingsFlows::setHotkeyMode (HotkeyMode mode)
{
    // Any mode other than Positional counts as off, both in the mirror and in the stored text.
    const bool enabled = mode == HotkeyMode::Positional;
    if (enabled == hotkeysEnabled)
        return;
    hotkeysEnabled = enabled;
    services.settings.setString (settings_key::hotkeyMode, enabled ? "positional" : "off");
    // Comes after the mirror is set, so a pad refresh that asks for the hotkey state gets the new
    // one.
    refreshPads();
}

void AppSettingsFlows::setHotkeyPreset (const juce::String& presetId)
{
    if (presetId == hotkeyPresetId)
        return;
    hotkeyPresetId = presetId;
    services.settings.setString (settings_key::hotkeyPresetId, presetId);
    refreshPads();
}

void AppSettingsFlows::setCustomHotkeyLayout (const juce::String& layoutText)
{
    // The text is stored whichever preset is active, but pads are refreshed only under "custom".
    // With "qwerty" active, an edited layout is just kept; a later setHotkeyPreset ("custom")
    // refreshes the pads.
    if (layoutText == customHotkeyLayoutText)
        return;
    customHotkeyLayoutText = layoutText;
    services.settings.setString (settings_key::customHotkeyLayout, layoutText);
    // The key handler rebuilds the custom layout from this text when it
    // next asks for the layout in use.
    if (hotkeyPresetId == "custom")
        refreshPads();
}

//==============================================================================
juce::File AppSettingsFlows::getBuiltInSetsFolder() const
{
    return app::builtInSetsFolder();
}

juce::File AppSettingsFlows::getDefaultSetsFolder() const
{
    // A relative text such as "Sets" falls back to the built-in folder just as an empty one does,
    // because juce::File expects an absolute path. The stored text itself is left unchanged.
    if (defaultSetsFolderText.isNotEmpty() && juce::File::isAbsolutePath (defaultSetsFolderText))
        return juce::File (defaultSetsFolderText);
    return getBuiltInSetsFolder();
}

juce::File AppSettingsFlows::ensureDefaultSetsFolder() const
{
    const auto folder = getDefaultSetsFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    // Returned whether or not the creation succeeded, so a caller about to write there must still
    // handle a missing folder.
    return folder;
}

} // namespace tarvelo
