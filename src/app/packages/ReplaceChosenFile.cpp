/*
 * Decides whether writing a file under a name other than the chosen one needs a question first,
 * and passes control to `proceed` or `cancelled`.
 */
#include "app/packages/ReplaceChosenFile.h"

#include "app/support/MessageBoxes.h"
#include "ui/widgets/FooterButton.h"

namespace tarvelo
{

void askBeforeReplacingChosenFile (MessageBoxes* messageBoxes, juce::Component* parent, const juce::File& target,
                                   const juce::File& chosen, std::function<void()> proceed,
                                   std::function<void()> cancelled)
{
    // With "Show" chosen and an existing "Show.tarvelopkg" as target the paths differ, so the
    // question is asked. The comparison is exact, letter case included.
    if (! target.exists() || target.getFullPathName() == chosen.getFullPathName())
    {
        proceed();
        return;
    }
    // With no way to ask, the existing file is kept.
    if (messageBoxes == nullptr)
    {
        cancelled();
        return;
    }
    messageBoxes->ask (parent, CustomConfirmDialog::warning, "Replace File?",
                       "\"" + target.getFileName() + "\" already exists in "
                           + target.getParentDirectory().getFullPathName() + ".\n\nReplacing it throws away what it holds.",
                       { { "Replace", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } },
                       [proceed = std::move (proceed), cancelled = std::move (cancelled)] (int index)
                       { index == 0 ? proceed() : cancelled(); });
}

} // namespace tarvelo
