#include "app/SettingsWindowFlows.h"

#include "app/AppSettingsFlows.h"
#include "app/InstanceFlows.h"
#include "library/views/LibraryOptimisationView.h"
#include "platform/AppDataPaths.h"
#include "runtime/InstanceProfiles.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeApplication.h"

namespace tarvelo
{

SettingsWindowFlows::SettingsWindowFlows (SettingsWindowServices servicesToUse, SettingsWindowCallbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

SettingsWindowFlows::~SettingsWindowFlows()
{
    closeNow();
}

void SettingsWindowFlows::showSettingsMenu()
{
    if (window != nullptr)
    {
        window->toFront (true);
        return;
    }

    auto newView = std::make_unique<SettingsView> (makeViewInputs());
    applyThemeColoursToTree (*newView);
    if (callbacks.attachDetachedWindowShortcuts)
        callbacks.attachDetachedWindowShortcuts (*newView);
    newView->onCloseRequested = appSettingsCallback ([this] (bool) { closeAppSettingsWindow(); });
    view = newView.get();
    ++windowGeneration;
    window = std::make_unique<EditorWindow> (newView.release(), &services.owner, "Application Settings",
                                             appSettingsCallback ([this]
                                             {
                                                 if (view != nullptr)
                                                     view->closeFromWindow();
                                                 else
                                                     closeAppSettingsWindow();
                                             }));
}

void SettingsWindowFlows::closeAppSettingsWindow()
{
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SettingsWindowFlows> (this),
                                      owner = juce::Component::SafePointer<juce::Component> (&services.owner),
                                      generation = windowGeneration]
    {
        auto* self = safe.get();
        if (self == nullptr || owner == nullptr || generation != self->windowGeneration)
            return;
        self->closeNow();
    });
}

void SettingsWindowFlows::closeNow()
{
    view = nullptr;
    auto closing = std::move (window);
    closing.reset();
}

void SettingsWindowFlows::applyThemeById (const juce::String& themeId)
{
    applyThemeToOpenWindows (themeId, services.lookAndFeel);
    if (callbacks.refreshChromeThemeColours)
        callbacks.refreshChromeThemeColours();
    services.settings.setString (settings_key::themeId, themeId);
}

CoordinationAccess SettingsWindowFlows::makeCoordinationAccess()
{
    auto& settings = services.appSettings;
    CoordinationAccess access;
    for (const auto& profile : listInstanceProfiles (settings.getProfilesFolder()))
        access.profiles.emplace_back (profile.profileId, profile.displayName);
    access.activeProfileId = settings.getActiveProfileId();
    access.profileLastSetPath = loadInstanceProfile (settings.getProfilesFolder(), access.activeProfileId).lastSetPath;
    access.coordinationAction = (std::int32_t) settings.getCoordinationAction();
    access.coordinationGroup = settings.getCoordinationGroup();
    access.protectionLevel = (std::int32_t) settings.getProtectionLevel();
    access.setActiveProfile = appSettingsCallback ([this] (const juce::String& id)
                                                   { services.instanceFlows.setActiveProfileId (id); });
    access.setCoordinationAction = appSettingsCallback ([this] (std::int32_t action)
                                                        { services.appSettings.setCoordinationAction ((CoordinationAction) action); });
    access.setCoordinationGroup = appSettingsCallback ([this] (const juce::String& group)
                                                       { services.appSettings.setCoordinationGroup (group); });
    access.setProtectionLevel = appSettingsCallback ([this] (std::int32_t level)
                                                     { services.appSettings.setProtectionLevel ((InstanceProtectionLevel) level); });
    return access;
}

SettingsViewInputs SettingsWindowFlows::makeViewInputs()
{
    auto& settings = services.appSettings;
    SettingsViewInputs in;
    in.allowMultipleInstances = settings.getAllowMultipleInstances();
    in.setAllowMultipleInstances = appSettingsCallback ([this] (bool allow)
                                                        { services.appSettings.setAllowMultipleInstances (allow); });
    in.coordination = makeCoordinationAccess();

    in.applyTheme = appSettingsCallback ([this] (const juce::String& id) { applyThemeById (id); });
    in.currentThemeId = currentTheme().id;

    in.hotkeyMode = settings.areHotkeysEnabled() ? HotkeyMode::Positional : HotkeyMode::Off;
    in.setHotkeyMode = appSettingsCallback ([this] (HotkeyMode mode) { services.appSettings.setHotkeyMode (mode); });
    in.hotkeyPresetId = settings.getHotkeyPresetId();
    in.setHotkeyPreset = appSettingsCallback ([this] (const juce::String& id)
                                              { services.appSettings.setHotkeyPreset (id); });
    in.customHotkeyLayout = settings.getCustomHotkeyLayoutText();
    in.setCustomHotkeyLayout = appSettingsCallback ([this] (const juce::String& text)
                                                    { services.appSettings.setCustomHotkeyLayout (text); });
    in.libraryPage = makeLibraryPage();
    if (callbacks.makeAudioDeviceSelector)
        in.audioPage = callbacks.makeAudioDeviceSelector();
    // The MIDI page: inputs switched on and off, control bindings learned.
    if (callbacks.makeMidiPage)
        in.midiPage = callbacks.makeMidiPage();
    // [+ the Audio, MIDI, Backup, Tools and About pages with their bundles,
    //    and Restore Defaults]
    return in;
}

std::unique_ptr<juce::Component> SettingsWindowFlows::makeLibraryPage()
{
    auto& settings = services.appSettings;
    std::function<void()> reanalyze;
    if (callbacks.beginReanalyzeMediaFiles)
        reanalyze = appSettingsCallback ([this] { callbacks.beginReanalyzeMediaFiles(); });
    // [+ the cache, uploads and Sets folder setters, the uploads clean-up,
    //    Reset Library and the two folder sizes: until they come, the
    //    page leaves their controls disabled and the cache folder chosen
    //    applies to this session]
    return std::make_unique<LibraryOptimisationView> (
        services.watchedFolders, services.sampleCache, nullptr, settings.getMediaUploadsPathText(),
        platform::appDataRoot().getChildFile ("uploads").getChildFile ("media").getFullPathName(),
        settings.getMediaDeleteOnRemove(), 0, nullptr,
        appSettingsCallback ([this] (bool shouldDelete) { services.appSettings.setMediaDeleteOnRemove (shouldDelete); }),
        nullptr, nullptr, std::move (reanalyze), nullptr, settings.getDefaultSetsFolder().getFullPathName(),
        settings.getBuiltInSetsFolder().getFullPathName(), nullptr, nullptr);
}

} // namespace tarvelo
