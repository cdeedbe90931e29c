#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class AudioSettingsFlows;
class BankActionFlows;
class BankTabsComponent;
class CartwallView;
class CueLedgerFlows;
class LivePadStatus;
class SQLiteSetStore;
class SetModel;
class SetSession;

// What the Set view flows work on, lent by the main component, which owns
// them all and outlives the flows.
struct SetViewServices
{
    SetModel& setModel;
    BankTabsComponent& bankTabs;
    CartwallView& cartwall;
    // The main component's active Bank.
    int& activeBankIndex;
    // The open Set's store, never null.
    std::unique_ptr<SQLiteSetStore>& openSetStore;
    SetSession& setSession;
    AudioSettingsFlows& audioSettings;
    BankActionFlows& bankActions;
    LivePadStatus& padStatus;
    CueLedgerFlows& cueLedger;
};

// The main component's operations the flows call.
struct SetViewCallbacks
{
    std::function<void()> relayout; // the main component's resized()
    std::function<void()> refreshMissingMediaIndicator;
};

// The main window's views brought in line with the Set model after a Set
// was loaded, created or saved, or the model changed: the Bank tabs, each
// panel's Bank and grid, the active Bank and the pads; and the session state
// each Set file keeps (which Bank each panel showed and which was active).
// Message thread only.
class SetViewFlows final
{
public:
    SetViewFlows (SetViewServices services, SetViewCallbacks callbacks);

    // After a Set was loaded, created or saved: panel n on Bank min (n, last),
    // timed into the switch while a loaded Set is being applied.
    void refreshViewsFromModel();
    // A change of the Set model: each panel keeps its Bank.
    void refreshCartwallFromModel();
    // The open Set's stored panels and active Bank onto the views; no two
    // panels repeat a Bank while another Bank shows nowhere, and the active
    // Bank is one a panel in use shows.
    void restoreSessionPanels();
    // The panels' Banks and the active Bank into the open Set's store.
    void saveSessionState();

private:
    // `active`, when a panel in use shows it (`shown` holds each panel's
    // Bank), else the first panel's Bank.
    int activeBankShownIn (const std::vector<int>& shown, int active) const;

    SetViewServices services;
    SetViewCallbacks callbacks;
};

} // namespace tarvelo
