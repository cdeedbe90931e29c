#pragma once

#include "app/pads/CuePlayback.h"
#include "app/support/PadFileLossWatch.h"
#include "audio/cache/SampleCache.h"
#include "model/SetModel.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/cartwall/CartwallView.h"
#include "ui/keyboard/PadKeyLayout.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tarvelo
{

class CueLedgerFlows;
class MediaLibraryFlows;
class PreloadFlows;

// The key text drawn on the pad at (Bank index, slot) holding `cart` (null
// for an empty pad). With positional hotkeys off: the pad's own hotkey.
// With them on: a pad with audio and a hotkey of its own shows that; any
// other pad shows the layout's key for its slot (slots 0 to 23), upper-case,
// unless a pad with audio in the same Bank's grid has that very key as its
// own hotkey, which would fire first. A number-pad key shows its digit alone.
juce::String hotkeyLabelForPad (const SetModel& model, const Cart* cart, int bankIndex, int slot,
                                bool positionalHotkeys, const PadKeyLayout& layout);

// The live state of the cue pads on screen. Model changes rebind the pads
// (refreshPadsFromModel, refreshPad); every heartbeat tick moves the playing
// flags, countdowns and progress bars of the pads from the cue ledger
// (updateTimeLabels) and marks the Bank tabs with something playing; the
// readiness badges follow the preload flows a few pads at a time, and a pad
// whose media file vanished from disk shows the warning mark while it is
// gone. Also what a pad's media lasts and where its launch starts, which the
// launch and the ledger read.
//
// Owned by the main component, which hands it the views and services it
// reads. Message thread only.
class LivePadStatus final
{
public:
    struct Services
    {
        const SetModel& model;
        CartwallView& cartwall;
        BankTabsComponent& bankTabs;
        const SampleCache& cache;
        PreloadFlows& preload;
        CueLedgerFlows& ledger;
        // The media library's lengths and hot cues of pads bound to assets.
        const MediaLibraryFlows& library;
        // The active Bank, and whether the route diagnostics are on: the
        // owner's state, read when needed.
        const int& activeBankIndex;
        const bool& routeDiagnosticsOn;
        // The open Set's file path (empty for an unsaved new Set).
        std::function<juce::String()> openSetPath;
        // Whether the positional pad keys are on, and their layout in use;
        // without them pads show only their own hotkeys.
        std::function<bool()> positionalHotkeys;
        std::function<const PadKeyLayout&()> hotkeyLayout;
        // Pads' files went missing or came back (the status bar's count
        // follows).
        std::function<void()> padFilesChanged;
    };

    explicit LivePadStatus (Services services);

    LivePadStatus (const LivePadStatus&) = delete;
    LivePadStatus& operator= (const LivePadStatus&) = delete;

    void refreshPadsFromModel();
    void refreshPad (int bankIndex, int slot);
    // Pads refreshPadsFromModel visited last time.
    int getPadsVisitedByLastRefresh() const noexcept { return padsVisitedByLastRefresh; }
    void updateTimeLabels();
    void refreshPlayingBankTabs();
    // Badges of the pads on screen, a few changes per call (heartbeat).
    void sweepReadinessBadges();
    void refreshPadReadinessBadges();
    // The route diagnostic 0..8 of a cart (0 while diagnostics are off).
    int padReadinessState (const Cart& cart, bool looped) const;
    // Heartbeat, about once a second: the open Set's pads' files are looked
    // at off the message thread. A pad whose file is gone shows the
    // failed-decode warning mark until it is back (what is in memory still
    // plays); each change is logged.
    void checkPadFiles();
    bool isPadFileMissing (int cartId) const noexcept { return padFiles.isMissing (cartId); }

    juce::String cartDurationText (const Cart* cart) const;
    // Media length in seconds, -1 when unknown (also for no cart).
    double cartDurationSeconds (const Cart* cart) const;
    LaunchRange effectivePlayRange (const Cart& cart, LaunchRangeFlags* flags) const;
    CartButtonComponent* findPadButton (int bankIndex, int slot) const;
    juce::String hotkeyLabelForPad (const Cart* cart, int bankIndex, int slot) const;
    // Ids of the Banks on screen: the active one and those the panels show.
    std::vector<int> visibleBankIds() const;

private:
    // The readiness a pad shows: the preload's, unless its file is gone.
    int padReadiness (int cartId) const;

    Services services;
    PadFileLossWatch padFiles;
    int padsVisitedByLastRefresh = 0;
    int badgeSweepCursor = 0;
};

} // namespace tarvelo
