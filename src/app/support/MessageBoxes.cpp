#include "app/support/MessageBoxes.h"

namespace tarvelo
{
namespace
{
class WindowMessageBoxes final : public MessageBoxes
{
public:
    void show (Icon icon, const juce::String& title, const juce::String& message) override
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (icon == Icon::warning ? juce::MessageBoxIconType::WarningIcon
                                                                               : juce::MessageBoxIconType::InfoIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton ("OK"),
                                      nullptr);
    }

    void ask (juce::Component* centreOn, int icon, const juce::String& title, const juce::String& message,
              std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult) override
    {
        showConfirmDialog (centreOn, icon, title, message, std::move (buttons), std::move (onResult));
    }
};
} // namespace

std::unique_ptr<MessageBoxes> makeWindowMessageBoxes()
{
    return std::make_unique<WindowMessageBoxes>();
}

} // namespace tarvelo
