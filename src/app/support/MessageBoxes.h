#pragma once

#include "sets/views/SetLockConflictDialog.h"
#include "ui/widgets/ConfirmDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

// Every message box and question of the main component goes through this
// one layer, so that the flows behind them can run without a screen: the
// program uses the framework's windows, tests put a recorder in its place.
// Message thread only. Nothing here blocks: a box returns at once and a
// question answers through its callback.
class MessageBoxes
{
public:
    enum class Icon
    {
        warning,
        information
    };

    virtual ~MessageBoxes() = default;

    // An asynchronous box in the confirmation dialog with a single OK button
    // and no callback. It blocks no other window (showNotice): pads, Bank
    // keys and the rest of the main window stay live while it shows.
    virtual void show (Icon icon, const juce::String& title, const juce::String& message) = 0;

    // A question in the program's confirmation dialog (icon as
    // CustomConfirmDialog::Icon); `onResult` gets the pressed button's
    // index, or -1 when the question was dismissed.
    virtual void ask (juce::Component* centreOn, int icon, const juce::String& title, const juce::String& message,
                      std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult) = 0;

    // The Set lock conflict card (who holds the Set, how to continue):
    // `onResult` gets the operator's choice once; closing it with Escape
    // calls nothing.
    virtual void askSetLockConflict (juce::Component* centreOn, const SetLockConflictDialog::Params& params,
                                     std::function<void (SetLockConflictDialog::Result)> onResult) = 0;
};

// The program's themed dialog for both.
std::unique_ptr<MessageBoxes> makeWindowMessageBoxes();

// A warning box whose title and text also go to the log, on one line
// ("[message-box] <title>: <message>").
void showLoggedWarning (MessageBoxes& boxes, const juce::String& title, const juce::String& message);

// The component a flows class centres its questions on: what `dialogParent`
// gives, or none when it is empty.
juce::Component* dialogParentOf (const std::function<juce::Component*()>& dialogParent);

} // namespace tarvelo
