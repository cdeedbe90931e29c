#include "SetScreenTargets.h"

#include "ProgramUnderTest.h"

#include "app/support/MainLayout.h"
#include "model/SetModel.h"
#include "sets/views/SetLockConflictDialog.h"
#include "ui/cartwall/BankTabsLayout.h"
#include "ui/theme/Theme.h"

#include "support/TestEnvironment.h"
#include "support/XScreen.h"

namespace tarvelo::test
{

juce::Rectangle<int> bankTabOfNewSet (int index)
{
    MainLayoutInput input;
    input.deckSidebarShown = true; // the deck sits in the right sidebar
    input.bounds = { 0, 0, 1280, 800 };
    input.bankCount = 4;
    const auto layout = layoutMainWindow (input);
    std::vector<BankTabSource> banks;
    SetModel model;
    for (const auto& bank : model.banks)
        banks.push_back ({ bank.name, -1 });
    return layoutBankTabs (banks, layout.bankTabs.getWidth()).tabs[(size_t) index] + layout.bankTabs.getPosition();
}

bool renameBankTab (const std::string& display, const TopLevelWindow& main, int index, const juce::String& name,
                    double* returnSentAt)
{
    const auto tab = bankTabOfNewSet (index) + juce::Point<int> (main.x, main.y);
    const auto accent = builtInDarkTheme().accent.getARGB() | 0xff000000u;
    const auto editorShows = [&] { return screenPixel (display, tab.getX() + 8, tab.getCentreY()) == accent; };
    bool shown = false;
    for (int attempt = 0; attempt < 3 && ! shown; ++attempt)
    {
        runCommand (xdotoolAt (tab.getCentreX(), tab.getCentreY(), { "click", "--repeat", "2", "--delay", "120", "1" }));
        shown = pollProgramUntil (editorShows, 20000);
    }
    if (! shown)
        return false;
    if (runCommand ({ "xdotool", "type", "--delay", "40", name.toStdString() }).exitCode != 0)
        return false;
    if (returnSentAt != nullptr)
        *returnSentAt = juce::Time::getMillisecondCounterHiRes();
    return runCommand ({ "xdotool", "key", "Return" }).exitCode == 0;
}

ConflictCardTargets conflictCardTargets (const TopLevelWindow& window)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SetLockConflictDialog dialog ({}, {});
    const juce::Point<int> origin (window.x + (window.width - dialog.getWidth()) / 2,
                                   window.y + (window.height - dialog.getHeight()) / 2);
    ConflictCardTargets t;
    for (int i = 0; i < 3; ++i)
        t.cards[i] = origin + dialog.getCard (i).getBounds().getCentre();
    t.takeOver = origin + dialog.getTakeOverButton().getBounds().getCentre();
    t.cancel = origin + dialog.getCancelButton().getBounds().getCentre();
    return t;
}

bool clickOnScreenAt (juce::Point<int> p)
{
    return runCommand (xdotoolAt (p.x, p.y, { "click", "1" })).exitCode == 0;
}

} // namespace tarvelo::test
