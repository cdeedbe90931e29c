#pragma once

#include "model/SetRecords.h"
#include "ui/widgets/CuePadOptionCard.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/OutputRoutingSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The Bank Settings dialog's "Cue Pads" page: the play mode, behaviour and
// concurrency the Bank's cue pads inherit. It opens with the Bank's
// effective values as overrides (the Set model folds overrides equal to the
// Set's back into inheriting) and records whether the operator clicked a
// card at all, since applying the page returns every pad of the Bank to
// inheriting these three settings. Owned by the dialog; message thread only.
class BankCuePadDefaultsPage final : public juce::Component
{
public:
    BankCuePadDefaultsPage (BankCartSettings settings, SetCartDefaults setDefaults);
    ~BankCuePadDefaultsPage() override;

    const BankCartSettings& getSettings() const noexcept { return settings; }
    // True once a card was clicked, even when the value came back.
    bool wasTouched() const noexcept { return touched; }
    // "Effective Bank Default: Piano + Looped + One at a Time"
    static juce::String summaryText (const BankCartSettings&, const SetCartDefaults&);

    CuePadOptionCard& getCard (int index) noexcept { return *cardList[index]; }
    const juce::Label& getSummaryLabel() const noexcept { return summaryLabel; }

    void resized() override;

private:
    void refresh();

    BankCartSettings settings;
    SetCartDefaults setDefaults;
    bool touched = false;
    juce::Label titleLabel, playModeLabel, behaviorLabel, concurrencyLabel, summaryLabel;
    CuePadOptionCard restartCard, pianoCard, toggleCard, normalCard, loopedCard, multiCard, oneAtATimeCard;
    CuePadOptionCard* cardList[7] { &restartCard, &pianoCard, &toggleCard, &normalCard, &loopedCard, &multiCard, &oneAtATimeCard };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankCuePadDefaultsPage)
};

// The Bank Settings dialog's "Audio" page: the Bank's output route (its own
// or the Set's) and its audio defaults (volume, fade-in, fade-out). Two
// routes exist here, Master and Phone; any other stored bus shows and saves
// as Master. Records whether the operator chose a route at all: applying
// the route returns every pad of the Bank to inherited routing.
class BankRoutingPage final : public juce::Component
{
public:
    struct Values
    {
        int bankRoutingMode = 0, bankOutputBus = 0;
        bool bankCueToHeadphones = false;
        int setOutputBus = 0;
        bool setCueToHeadphones = false;
        juce::String masterRouteName, phoneRouteName;
        BankAudioDefaults audioDefaults;
    };

    explicit BankRoutingPage (Values values);
    ~BankRoutingPage() override;

    // The route handed to the dialog's routing callback: (1, route, cue) for
    // a Bank override, else (0, the Set's route, the Set's cue).
    struct AppliedRoute
    {
        int mode = 0, outputBus = 0;
        bool cueToHeadphones = false;
        bool operator== (const AppliedRoute&) const = default;
    };
    AppliedRoute getAppliedRoute() const noexcept;
    bool isOverride() const noexcept { return bankOverride; }
    bool wasRouteTouched() const noexcept { return routeTouched; }
    const BankAudioDefaults& getAudioDefaults() const noexcept { return audioDefaults; }

    // The route selector's report (route 0 Master, 1 Phone).
    void chooseRoute (int route, bool cue);

    OutputRoutingSelector& getRouteSelector() noexcept { return routeSelector; }
    const juce::Label& getRouteStatusLabel() const noexcept { return statusLabel; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::Slider& getFadeInSlider() noexcept { return fadeInSlider; }
    juce::Slider& getFadeOutSlider() noexcept { return fadeOutSlider; }

    void resized() override;

private:
    void refreshRoute();

    BankAudioDefaults audioDefaults;
    bool bankOverride = false, bankPhone = false, bankCue = false, setPhone = false, setCue = false;
    bool routeTouched = false;
    juce::Label titleLabel, outputHeading, statusLabel, volumeLabel, fadeInLabel, fadeOutLabel;
    juce::Slider volumeSlider, fadeInSlider, fadeOutSlider;
    OutputRoutingSelector routeSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankRoutingPage)
};

// The package workflows the Bank Settings dialog starts; each may be empty,
// and its button is then disabled.
struct BankPackageActions
{
    std::function<void()> importPackage, exportBank, exportCollection;
};

// The Bank Settings dialog's "Import / Export" page: three buttons that
// start the Bank package workflows at once.
class BankImportExportPage final : public juce::Component
{
public:
    explicit BankImportExportPage (BankPackageActions actions);
    ~BankImportExportPage() override;

    FooterButton& getImportButton() noexcept { return importButton; }
    FooterButton& getExportButton() noexcept { return exportButton; }
    FooterButton& getCollectionButton() noexcept { return collectionButton; }

    void resized() override;

private:
    BankPackageActions actions;
    juce::Label titleLabel, headingLabel, hintLabel;
    FooterButton importButton { FooterButton::secondary, "Import Bank Package..." },
        exportButton { FooterButton::secondary, "Export Bank Package..." },
        collectionButton { FooterButton::secondary, "Export Bank Collection..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankImportExportPage)
};

} // namespace tarvelo
