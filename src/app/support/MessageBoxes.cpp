#include "app/support/MessageBoxes.h"

namespace tarvelo
{
namespace
{
class WindowMessageBoxes final : public MessageBoxes
{
public:
    // The program's own dialog, themed like every other question (the
    // framework's alert window draws in its default look). A box asks
    // nothing and nothing waits on it, and many come unasked at the end of
    // background work: as a notice it leaves the cart wall its clicks and
    // keys while it shows.
    void show (Icon icon, const juce::String& title, const juce::String& message) override
    {
        showNotice (nullptr, icon == Icon::warning ? CustomConfirmDialog::warning : CustomConfirmDialog::information,
                    title, message, "OK");
    }

    void ask (juce::Component* centreOn, int icon, const juce::String& title, const juce::String& message,
              std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult) override
    {
        // Which question stood on screen is the first thing a support log
        // is read for.
        juce::Logger::writeToLog ("[question] " + title);
        showConfirmDialog (centreOn, icon, title, message, std::move (buttons), std::move (onResult));
    }

    void askSetLockConflict (juce::Component* centreOn, const SetLockConflictDialog::Params& params,
                             std::function<void (SetLockConflictDialog::Result)> onResult) override
    {
        showSetLockConflictDialog (centreOn, params, std::move (onResult));
    }
};
} // namespace

std::unique_ptr<MessageBoxes> makeWindowMessageBoxes()
{
    return std::make_unique<WindowMessageBoxes>();
}

void showLoggedWarning (MessageBoxes& boxes, const juce::String& title, const juce::String& message)
{
    juce::Logger::writeToLog ("[message-box] " + title + ": " + message.replace ("\n", " "));
    boxes.show (MessageBoxes::Icon::warning, title, message);
}

juce::Component* dialogParentOf (const std::function<juce::Component*()>& dialogParent)
{
    return dialogParent ? dialogParent() : nullptr;
}

} // namespace tarvelo
