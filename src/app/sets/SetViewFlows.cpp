#include "app/sets/SetViewFlows.h"

#include "app/audio/AudioSettingsFlows.h"
#include "app/pads/BankActionFlows.h"
#include "app/pads/CueLedgerFlows.h"
#include "app/pads/LivePadStatus.h"
#include "app/sets/SetSession.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "platform/MonotonicClock.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/cartwall/CartwallView.h"
#include "ui/cartwall/PanelBanks.h"

namespace tarvelo
{
namespace
{
const juce::String activeBankKey ("session.active_bank");

juce::String panelBankKey (int panel)
{
    return "session.panel_" + juce::String (panel) + "_bank";
}

// The leading integer of a stored value (0 without one), within the Banks.
int storedBankIndex (const juce::String& text, int lastBank)
{
    return juce::jlimit (0, lastBank, text.trim().getIntValue());
}
} // namespace

SetViewFlows::SetViewFlows (SetViewServices servicesToUse, SetViewCallbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

void SetViewFlows::refreshViewsFromModel()
{
    // Each phase's time goes into the switch timings while a loaded Set is
    // being applied; a refresh outside a switch records nothing.
    const bool applying = services.setSession.switching.isLoadedSetBeingApplied();
    auto& timings = services.setSession.switching.getSwitchTimings();
    auto mark = platform::nowMs();
    const auto endPhase = [applying, &mark] (double& field)
    {
        const auto now = platform::nowMs();
        if (applying)
            field = now - mark;
        mark = now;
    };

    // 1-2. The tab strip, and panel n on Bank min (n, last) with its grid.
    services.bankTabs.refresh();
    if (services.bankTabs.getHeight() != bankTabsHeightFor ((int) services.setModel.banks.size()))
        callbacks.relayout();
    services.bankTabs.repaint();
    const int lastBank = juce::jmax (0, (int) services.setModel.banks.size() - 1);
    for (int p = 0; p < CartwallView::numPanels; ++p)
        services.cartwall.getPanel (p).setBankIndex (juce::jmin (p, lastBank));
    endPhase (timings.panelSetBank);

    // 3-4.
    services.activeBankIndex = juce::jlimit (0, lastBank, services.activeBankIndex);
    if (services.bankTabs.getActiveIndex() != services.activeBankIndex)
    {
        services.bankTabs.setActiveIndex (services.activeBankIndex);
        services.bankTabs.repaint();
    }
    services.bankActions.updateActiveBankHighlight();
    endPhase (timings.bankTabs);

    // 5.
    services.padStatus.refreshPadsFromModel();
    if (applying)
        timings.pads = services.padStatus.getPadsVisitedByLastRefresh();
    endPhase (timings.refreshPads);

    services.setSession.saving.updateSetHeader();
    endPhase (timings.sidebar);
    // 7.
    if (callbacks.refreshMissingMediaIndicator)
        callbacks.refreshMissingMediaIndicator();
    endPhase (timings.missingMedia);
    // 9. Voices of this very Set still sounding from before the engine's Set
    //    epoch moved on (the Set was opened anew, as the recovery ladder does)
    //    count as the open Set's again: its pads show them, a press stops
    //    them, a stop by cart reaches them.
    services.cueLedger.reattachVoicesOfOpenSet();
}

void SetViewFlows::refreshCartwallFromModel()
{
    services.bankTabs.refresh();
    if (services.bankTabs.getHeight() != bankTabsHeightFor ((int) services.setModel.banks.size()))
        callbacks.relayout();

    const int bankCount = (int) services.setModel.banks.size();
    const int lastBank = juce::jmax (0, bankCount - 1);
    // Each panel keeps its Bank where it can; one whose Bank went (or now
    // repeats another panel's) takes a Bank no panel shows.
    std::vector<int> kept;
    for (int p = 0; p < CartwallView::numPanels; ++p)
        kept.push_back (services.cartwall.getPanel (p).getBankIndex());
    const auto shown = distinctPanelBanks (kept, bankCount);
    for (int p = 0; p < CartwallView::numPanels; ++p)
        // setBankIndex also takes the Bank's grid, which may have changed.
        services.cartwall.getPanel (p).setBankIndex (shown[(size_t) p]);
    services.activeBankIndex = activeBankShownIn (shown, juce::jlimit (0, lastBank, services.activeBankIndex));
    services.bankTabs.setActiveIndex (services.activeBankIndex);
    services.padStatus.refreshPadsFromModel();
    services.bankActions.updateActiveBankHighlight();
}

int SetViewFlows::activeBankShownIn (const std::vector<int>& shown, int active) const
{
    // The highlighted tab is a Bank on screen: when no panel in use shows
    // the active Bank, the first panel's Bank becomes the active one.
    const int inUse = juce::jlimit (1, (int) shown.size(), services.cartwall.getPanelCount());
    for (int p = 0; p < inUse; ++p)
        if (shown[(size_t) p] == active)
            return active;
    return shown.empty() ? active : shown.front();
}

void SetViewFlows::restoreSessionPanels()
{
    if (! services.setSession.switching.isSetFileOpen())
        return;
    // 1. Every cue pad's normalisation gain, and the preset into the engine.
    services.audioSettings.applyPresetToLoadedSet();
    const int bankCount = (int) services.setModel.banks.size();
    const int lastBank = juce::jmax (0, bankCount - 1);
    // The stored Banks (a panel without a key keeps its own), never one Bank
    // in two panels while another Bank shows nowhere: the stored indices may
    // name Banks deleted since.
    std::vector<int> stored;
    for (int p = 0; p < CartwallView::numPanels; ++p)
    {
        const auto text = services.openSetStore->getMeta (panelBankKey (p), {});
        stored.push_back (text.isNotEmpty() ? storedBankIndex (text, lastBank)
                                            : services.cartwall.getPanel (p).getBankIndex());
    }
    const auto shown = distinctPanelBanks (stored, bankCount);
    for (int p = 0; p < CartwallView::numPanels; ++p)
        services.cartwall.getPanel (p).setBankIndex (shown[(size_t) p]);
    const auto active = services.openSetStore->getMeta (activeBankKey, {});
    if (active.isNotEmpty())
        services.activeBankIndex = storedBankIndex (active, lastBank);
    services.activeBankIndex = activeBankShownIn (shown, juce::jlimit (0, lastBank, services.activeBankIndex));
    if (services.bankTabs.getActiveIndex() != services.activeBankIndex)
    {
        services.bankTabs.setActiveIndex (services.activeBankIndex);
        services.bankTabs.repaint();
    }
    services.bankActions.updateActiveBankHighlight();
    services.padStatus.refreshPadsFromModel();
}

void SetViewFlows::saveSessionState()
{
    if (! services.setSession.switching.isSetFileOpen())
        return;
    services.openSetStore->deleteMeta ("session.layout");
    services.openSetStore->deleteMeta ("processing_preset");
    services.openSetStore->setMeta (activeBankKey, juce::String (services.activeBankIndex));
    for (int p = 0; p < CartwallView::numPanels; ++p)
        services.openSetStore->setMeta (panelBankKey (p), juce::String (services.cartwall.getPanel (p).getBankIndex()));
}

} // namespace tarvelo
