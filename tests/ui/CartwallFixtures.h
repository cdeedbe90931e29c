#pragma once

#include "model/SetModel.h"
#include "support/GuiSession.h"
#include "ui/cartwall/BankPanelComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace tarvelo::test
{

// Fills a cue pad of the model at (bank, slot) with a file and a name.
inline Cart& placeCart (SetModel& model, int bank, int slot, const juce::String& name,
                        juce::uint32 colour = 0xff3a6ea5)
{
    auto& cart = model.getOrCreateCart (bank, slot);
    cart.name = name;
    cart.filePath = "/media/" + name + ".wav";
    cart.colour = colour;
    return cart;
}

// Records every callback of a bank panel as a line of text.
struct PanelCallbackLog
{
    std::vector<std::string> lines;

    void attach (BankPanelComponent& panel)
    {
        auto two = [this] (const char* what) {
            return [this, what] (int a, int b) { add (what, std::to_string (a) + "," + std::to_string (b)); };
        };
        panel.onPadPressed = two ("pressed");
        panel.onPadReleased = two ("released");
        panel.onEmptyPadClicked = two ("empty");
        panel.onEditPad = two ("edit");
        panel.onStopPad = two ("stop");
        panel.onRemovePad = two ("remove");
        panel.onBankSelected = two ("bankSelected");
        panel.onPanelActivated = [this] (int p) { add ("activated", std::to_string (p)); };
        panel.onConfigurePanel = [this] (int p) { add ("configure", std::to_string (p)); };
        panel.onAddBank = [this] { add ("addBank", ""); };
        panel.onFilesDropped = [this] (int b, int s, const juce::StringArray& files, int rejected) {
            add ("files", std::to_string (b) + "," + std::to_string (s) + "," + files.joinIntoString ("|").toStdString()
                              + "," + std::to_string (rejected));
        };
        panel.onPadMoved = [this] (int fb, int fs, int tb, int ts) {
            add ("moved", std::to_string (fb) + "," + std::to_string (fs) + "->" + std::to_string (tb) + ","
                              + std::to_string (ts));
        };
        panel.onDeckRowDropped = [this] (int b, int s, const juce::String& id) {
            add ("deckRow", std::to_string (b) + "," + std::to_string (s) + "," + id.toStdString());
        };
        panel.onMediaDropped = [this] (int b, int s, const juce::StringArray& ids) {
            add ("media", std::to_string (b) + "," + std::to_string (s) + "," + ids.joinIntoString ("|").toStdString());
        };
    }

    void add (const char* what, const std::string& args)
    {
        lines.push_back (args.empty() ? std::string (what) : std::string (what) + " " + args);
    }
};

// Sends a mouse event through a window's peer, as the windowing system would
// (buttons and keyboard modifiers in `mods`), at a position in the window.
inline void sendPeerMouse (juce::Component& window, juce::Point<float> positionInWindow, juce::ModifierKeys mods)
{
    if (auto* peer = window.getPeer())
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, positionInWindow, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }
}

// The centre of a pad of a panel, in the panel's coordinates.
inline juce::Point<int> padCentreInPanel (BankPanelComponent& panel, int slot)
{
    auto* pad = panel.getPad (slot);
    return panel.getLocalPoint (pad, pad->getLocalBounds().getCentre());
}

} // namespace tarvelo::test
