#pragma once

#include "midi/MidiBindings.h"
#include "ui/widgets/TabBar.h"
#include "ui/widgets/TriggerTile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

// What the MIDI page reads and changes, each through the main controller.
struct CcBindingsAccess
{
    std::function<CcBinding (int action)> getBinding;
    std::function<void (int action)> clearBinding;
    std::function<void (int action, std::function<void (CcBinding)> done)> startLearn;
    std::function<void()> cancelLearn;
    std::function<juce::String (int action)> describeNoteConflict;
    bool deckStreamEnabled = true;
    std::function<void (const juce::String& inputName, bool enabled)> setInputEnabled;
};

// One MIDI input as the page shows it.
struct MidiPageInput
{
    juce::String name;
    bool enabled = false;
};

// Where the page's input list comes from: the MIDI input layer's sources
// (through the router) and its change notices.
struct MidiPageInputs
{
    std::function<std::vector<MidiPageInput>()> listInputs;
    juce::ChangeBroadcaster* changes = nullptr; // outlives the page
};

// The "MIDI" page of the application settings: switches inputs on and off
// (one tile each, at least four with "No Device" placeholders) and binds the
// control actions by learning, in the tabs Inputs, Transport, Banks and DJ
// Deck. Edits nothing itself: every change goes through CcBindingsAccess at
// once. Owned by the settings window; message thread only.
class MidiPage final : public juce::Component, private juce::ChangeListener
{
public:
    static const juce::String defaultHint;

    MidiPage (MidiPageInputs inputs, CcBindingsAccess access);
    ~MidiPage() override;

    void rebuildBindingRows();
    void refreshDeviceTiles();
    void resized() override;

    class BindingRow final : public juce::Component
    {
    public:
        BindingRow (int action, CcBindingsAccess& access, bool bankRow);
        void toggleLearn();
        void clear();
        void refresh();
        void resized() override;

        int getAction() const noexcept { return action; }
        bool isLearning() const noexcept { return learning; }
        TriggerTile& getTile() noexcept { return tile; }
        std::function<void (BindingRow&)> onLearnStateChanged;

    private:
        int action;
        CcBindingsAccess& access;
        bool learning = false;
        juce::Label nameLabel;
        TriggerTile tile;
        std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    };

    class DeviceTile final : public juce::Component
    {
    public:
        DeviceTile (juce::String name, bool enabled, bool placeholder);
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        const juce::String& getName() const noexcept { return name; }
        bool isEnabled() const noexcept { return enabled; }
        bool isPlaceholder() const noexcept { return placeholder; }
        juce::String statusText() const { return placeholder ? juce::String() : enabled ? "ACTIVE" : "OFF"; }
        std::function<void (bool)> onToggled;

    private:
        juce::String name;
        bool enabled = false;
        bool placeholder = false;
    };

    HorizontalTabBar& getTabBar() noexcept { return tabs; }
    void selectTab (int index);
    const std::vector<std::unique_ptr<DeviceTile>>& getDeviceTiles() const noexcept { return deviceTiles; }
    const std::vector<std::unique_ptr<BindingRow>>& getRows() const noexcept { return rows; }
    BindingRow* findRow (int action) const;
    juce::String getHintText() const { return hint.getText(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void addDeviceTile (const juce::String& name, bool enabled, bool placeholder);
    void learnStateChanged (BindingRow& row);
    static int tileHeight();

    MidiPageInputs inputs;
    CcBindingsAccess access;
    juce::Label title, heading, hint;
    HorizontalTabBar tabs;
    juce::Viewport viewport;
    juce::Component tileContainer;
    std::vector<std::unique_ptr<DeviceTile>> deviceTiles;
    std::vector<std::unique_ptr<BindingRow>> rows;
    int selectedTab = 0;
    int deckTabIndex = -1;

    JUCE_DECLARE_NON_COPYABLE (MidiPage)
};

} // namespace tarvelo
