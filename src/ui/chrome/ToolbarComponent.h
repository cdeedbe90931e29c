#pragma once

#include "ui/chrome/NowPlayingComponent.h"
#include "ui/chrome/VuMeterComponent.h"
#include "ui/widgets/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// The strip under the title bar. Left to right: the File menu button (the
// operator's application menu), the one-, two- and four-panel layout
// buttons, panic and stop, the now-playing strip, the stereo meter and the
// master and phone volume knobs.
//
// It only reports: every action is a callback the main component assigns,
// and a File menu item whose callback is unset is left out of the menu. The
// heartbeat feeds the meter and the now-playing strip. Owned by the main
// component. Message thread only.
class ToolbarComponent final : public juce::Component
{
public:
    ToolbarComponent();
    ~ToolbarComponent() override;

    std::function<void()> onStopAll, onPanic;
    std::function<void()> onNewSet, onNewSetAsDraft, onOpenSet, onSave, onSaveAs, onImportSet, onExportSet, onImportBank, onExportBank,
        onExportBankCollection, onImportStingerBank, onViewSetHistory, onRecentlyDeletedSets, onStorageCleanup,
        onRepairMissingMedia, onSettings, onExit;
    std::function<void()> onNowPlayingClicked;
    std::function<void (float)> onMasterVolumeChanged, onPhoneVolumeChanged;
    std::function<void (int)> onCartwallLayoutChanged;

    // The owner's layout (a Set's stored layout, say): 1 or 2, anything else
    // 4. No callback.
    void setCartwallLayout (int panels);
    // The operator's choice: the same, and onCartwallLayoutChanged when it
    // changed.
    void selectCartwallLayout (int panels);
    int getCartwallLayout() const noexcept { return cartwallLayout; }

    void setNowPlayingInfo (const juce::String& title, double elapsedSeconds, double remainingSeconds,
                            double lengthSeconds);
    void clearNowPlaying();

    // The owner's volume setters: the knob follows without a callback.
    void setMasterVolume (float value);
    void setPhoneVolume (float value);

    // After a theme change: the panic button takes the new accent.
    void refreshThemeColours();

    void showFileMenu();
    juce::PopupMenu buildFileMenu() const;
    void handleFileMenuResult (int itemId);

    // The knob's tooltip for a value 0..1: a whole percentage.
    static juce::String volumeTooltip (double value);

    VuMeterComponent& getMeter() noexcept { return meter; }
    NowPlayingComponent& getNowPlaying() noexcept { return nowPlaying; }
    juce::Slider& getMasterKnob() noexcept { return masterKnob; }
    juce::Slider& getPhoneKnob() noexcept { return phoneKnob; }
    IconButton& getFileButton() noexcept { return fileButton; }
    IconButton& getStopButton() noexcept { return stopButton; }
    IconButton& getPanicButton() noexcept { return panicButton; }
    IconButton& getLayoutButton (int index) noexcept { return *layoutButtons[(size_t) index]; }
    const std::vector<int>& getSeparatorPositions() const noexcept { return separatorPositions; }
    juce::Rectangle<int> getMasterCaptionArea() const noexcept { return masterCaptionArea; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void configureKnob (juce::Slider& knob, bool master);
    void showLayoutFlags();

    IconButton stopButton { 5, "Stop cue pads (Space)" };
    IconButton panicButton { 6, "Panic - kill all (Esc)" };
    IconButton fileButton { 55, "File menu" };
    std::array<std::unique_ptr<IconButton>, 3> layoutButtons;
    juce::Slider masterKnob, phoneKnob;
    VuMeterComponent meter;
    NowPlayingComponent nowPlaying;
    juce::Rectangle<int> masterCaptionArea, phoneCaptionArea;
    std::vector<int> separatorPositions;
    int cartwallLayout = 4;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ToolbarComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolbarComponent)
};

} // namespace tarvelo
