#pragma once

#include "ui/widgets/PillToggleButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace tarvelo
{

// What the Instance page shows of this instance's linked-playback
// coordination, and where each change goes: filled by the main controller
// when the settings window is built (a snapshot), each callback optional.
// The action and protection are the instance runtime's values
// (CoordinationAction 0..4, InstanceProtectionLevel 0..2).
struct CoordinationAccess
{
    std::vector<std::pair<juce::String, juce::String>> profiles; // (profile id, display name)
    juce::String activeProfileId;
    std::function<void (const juce::String&)> setActiveProfile;
    juce::String profileLastSetPath;
    std::int32_t coordinationAction = 0;
    juce::String coordinationGroup;
    std::int32_t protectionLevel = 0;
    std::function<void (std::int32_t)> setCoordinationAction;
    std::function<void (const juce::String&)> setCoordinationGroup;
    std::function<void (std::int32_t)> setProtectionLevel;
};

// The "Instance" page of the application settings: the switch that lets a
// second launch start another process, its hint, and (while it is on) the
// coordination panel: profile, group, action and protection. Every change
// goes to its callback at once; the page holds nothing pending. Owned by
// the settings window.
class StartupPage final : public juce::Component
{
public:
    StartupPage (const juce::String& pageName, bool allowMultipleInstances,
                 std::function<void (bool)> onAllowMultipleChanged, CoordinationAccess access);
    ~StartupPage() override;

    // The hint follows the switch; the thirteen coordination controls show
    // only while it is on.
    void updateMultipleInstancesHint();

    void paint (juce::Graphics&) override;
    void resized() override;

    // For tests and the settings window's layout.
    juce::Button& getMultipleInstancesSwitch() noexcept { return multipleInstancesSwitch; }
    const juce::Label& getHintLabel() const noexcept { return hintLabel; }
    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    juce::Rectangle<int> getCoordinationPanelBounds() const noexcept { return coordinationPanel; }
    // The thirteen coordination controls, in page order.
    std::vector<juce::Component*> getCoordinationControls();
    juce::ComboBox& getProfileList() noexcept { return profileList; }
    juce::ComboBox& getActionList() noexcept { return actionList; }
    juce::ComboBox& getProtectionList() noexcept { return protectionList; }
    juce::TextEditor& getGroupEditor() noexcept { return groupEditor; }
    const juce::Label& getLastSetLabel() const noexcept { return lastSetLabel; }

    std::function<void (bool)> onAllowMultipleChanged;

private:
    void switchClicked();
    void reportGroup();

    juce::Label titleLabel;
    juce::Label descriptionLabel;
    PillToggleButton multipleInstancesSwitch;
    juce::Label switchCaption;
    juce::Label hintLabel;

    juce::Label coordinationHeading;
    juce::Label badgeLabel;
    juce::Label coordinationHint;
    juce::Label profileHeading;
    juce::ComboBox profileList;
    juce::Label lastSetLabel;
    std::map<int, juce::String> profileIdByItem;
    juce::Label actionHeading;
    juce::ComboBox actionList;
    juce::Label groupHeading;
    juce::TextEditor groupEditor;
    juce::Label protectionHeading;
    juce::ComboBox protectionList;
    juce::Label bottomHint;

    juce::Rectangle<int> card;
    juce::Rectangle<int> coordinationPanel;
    CoordinationAccess access;
};

} // namespace tarvelo
