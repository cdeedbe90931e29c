// MainComponent: the live state of the cue pads on screen. Model changes
// rebind the pads (refreshPadsFromModel, refreshPad); every heartbeat tick
// moves the playing flags, countdowns and progress bars of the pads
// (updateTimeLabels) and marks the Bank tabs with something playing.
#include "app/MainComponent.h"

#include "app/support/ReadinessSweep.h"
#include "ui/cartwall/PlayTime.h"
#include "ui/keyboard/KeyMatching.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
// Progress runs from 0 to 1, so a step is half a percent of the bar. A 10 s cue advances about
// 0.0033 per 30 Hz tick, so its bar is set on every second tick.
constexpr float progressStep = 0.005f;

// The comparison is with the progress the pad holds, not with the previous tick's value, so moves
// too small to show add up until they reach a step.
void setProgressIfMoved (CartButtonComponent& pad, float progress)
{
    if (std::abs (pad.getProgress() - progress) >= progressStep)
        pad.setProgress (progress);
}
} // namespace

//==============================================================================
juce::String MainComponent::hotkeyLabelForPad (const Cart* cart, int, int) const
{
    // [+ the positional layout's key for the slot while hotkeys are on]
    return cart != nullptr ? hotkeyLabelFromDescription (cart->hotkey) : juce::String();
}

// Walks on after a match, because several panels can show the same Bank and each needs its pad
// rebound. A panel with fewer pads than the slot is skipped before its pad is looked up.
void MainComponent::refreshPad (int bankIndex, int slot)
{
    if (slot < 0)
        return;
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        if (panel.getBankIndex() != bankIndex || slot >= panel.getNumPads())
            continue;
        auto& pad = *panel.getPad (slot);
        const auto* cart = setModel.findCart (bankIndex, slot);
        const auto* bank = setModel.findBank (bankIndex);
        pad.setSlot (bankIndex, slot, hotkeyLabelForPad (cart, bankIndex, slot));
        if (cart == nullptr)
        {
            // An emptied slot has its readiness and route badge set to 0 as well; otherwise it
            // would keep those of the cart it showed before.
            pad.showCart (nullptr, {}, false, 0, 0);
            pad.setSampleState (0);
            pad.setRouteDiagnostic (0);
        }
        else
        {
            // The looped flag comes from the resolved playback (cart, Bank and Set defaults
            // together), and the same value feeds both the pad's display and its readiness state,
            // so the two agree.
            const auto playback = resolveEffectiveCartPlayback (*cart, bank, setModel.cartDefaults);
            const bool looped = playback.behavior == CartBehavior::looped;
            pad.showCart (cart, cartDurationText (cart), looped, (int) playback.playMode, (int) playback.concurrency);
            pad.setSampleState (effectivePadReadiness (cart->id));
            pad.setRouteDiagnostic (padReadinessState (*cart, looped));
        }
        pad.setTooltip ({});
        pad.repaint();
    }
}

// A panel whose Bank is not in the model is left as it is. The count is of slots walked, not of
// distinct pads: two panels of 10 pads on one Bank count 20, although refreshPad reaches both
// panels on each call.
void MainComponent::refreshPadsFromModel()
{
    // [+ the Set's pinned keyboard override builds the custom pad key layout]
    int visited = 0;
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        if (setModel.findBank (panel.getBankIndex()) == nullptr)
            continue;
        for (int slot = 0; slot < panel.getNumPads(); ++slot, ++visited)
            refreshPad (panel.getBankIndex(), slot);
    }
    padsVisitedByLastRefresh = visited;
}

// Gives ids, not indexes, with the active Bank first. Duplicates stay in: an active Bank that is
// also on a panel appears twice.
std::vector<int> MainComponent::visibleBankIds() const
{
    std::vector<int> ids;
    if (const auto* active = setModel.findBank (activeBankIndex))
        ids.push_back (active->id);
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
        if (const auto* bank = setModel.findBank (cartwall.getPanel (p).getBankIndex()))
            ids.push_back (bank->id);
    return ids;
}

// Works from the cart each pad was last bound to, not from the model, so a model change has to go
// through refreshPad before this shows it.
void MainComponent::refreshPadReadinessBadges()
{
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        for (int slot = 0; slot < panel.getNumPads(); ++slot)
        {
            auto& pad = *panel.getPad (slot);
            const auto* cart = pad.getShownCart();
            pad.setRouteDiagnostic (cart != nullptr ? padReadinessState (*cart, isCartLooped (*cart)) : 0);
        }
    }
}

// The route badges, when switched on, are redone for all pads at once. The sample badges go
// through sweepBadges, which can stop early; badgeSweepCursor carries its place over to the next
// call.
void MainComponent::sweepReadinessBadges()
{
    if (headReadyRouteDiagnostics)
        refreshPadReadinessBadges();

    // The list is rebuilt on each sweep in panel order, then slot order. The cursor is a position
    // in this list, so it may point at another pad once the panels change.
    std::vector<CartButtonComponent*> pads;
    pads.reserve (128);
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        for (int slot = 0; slot < panel.getNumPads(); ++slot)
            pads.push_back (panel.getPad (slot));
    }
    const auto sweep = sweepBadges ((int) pads.size(), badgeSweepCursor, [&] (int index)
    {
        auto& pad = *pads[(size_t) index];
        const auto* cart = pad.getShownCart();
        const int readiness = cart != nullptr ? effectivePadReadiness (cart->id) : 0;
        // The result tells the sweep whether this pad really changed; an unchanged pad is not
        // touched.
        if (pad.getSampleState() == readiness)
            return false;
        pad.setSampleState (readiness);
        return true;
    });
    badgeSweepCursor = sweep.cursor;
    // Without this request the pads the sweep did not get to would wait for some other cause to
    // refresh them.
    if (sweep.morePending)
        preloadFlows.requestBadgeRefresh();
}

// With a Bank on several panels, only the first panel's pad is returned; nullptr means that no
// panel shows the Bank.
CartButtonComponent* MainComponent::findPadButton (int bankIndex, int slot) const
{
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
        if (auto& panel = cartwall.getPanel (p); panel.getBankIndex() == bankIndex)
            return panel.getPad (slot);
    return nullptr;
}

//==============================================================================
double MainComponent::cartDurationSeconds (const Cart* cart) const
{
    // The sources are tried in a fixed order: library asset, cached sample, cached head, probe. A
    // length of zero or less counts as unknown and falls through to the next source; -1 means none
    // had one.
    if (cart == nullptr)
        return -1.0;
    if (const auto asset = mediaLibraryFlows.assetDurationSeconds (cart->mediaAssetId); asset > 0.0)
        return asset;
    // Once a full sample is cached the head is not consulted, even if the full one has no usable
    // length. The source's length goes before the cached buffer's own.
    if (const auto* full = sampleCache.findFull (cart->id))
    {
        if (full->sourceLengthSeconds > 0.0)
            return full->sourceLengthSeconds;
        if (full->lengthSeconds > 0.0)
            return full->lengthSeconds;
    }
    else if (const auto* head = sampleCache.findHead (cart->id); head != nullptr && head->sourceLengthSeconds > 0.0)
    {
        return head->sourceLengthSeconds;
    }
    // Only a cart without a library asset is probed; one whose asset has no known length ends at
    // -1.
    if (cart->mediaAssetId.isEmpty())
        if (const auto probed = preloadFlows.probedDurationSeconds (*cart); probed > 0.0)
            return probed;
    return -1.0;
}

// Shows the length of the trimmed region, not of the file. No file gives empty text, while a file
// of unknown length gives dashes.
juce::String MainComponent::cartDurationText (const Cart* cart) const
{
    if (cart == nullptr || cart->filePath.isEmpty())
        return {};
    const auto region = playRegionSeconds (cartDurationSeconds (cart), cart->trimStartMs, cart->trimEndMs);
    return region < 0.0 ? juce::String ("--:--") : formatPadTime (region);
}

LaunchRange MainComponent::effectivePlayRange (const Cart& cart, LaunchRangeFlags* flags) const
{
    const auto cue = mediaLibraryFlows.findHotCue (cart.mediaAssetId, cart.activeHotCueUid);
    return resolveLaunchRange (cart, cartDurationSeconds (&cart), cue, flags);
}

//==============================================================================
void MainComponent::updateTimeLabels()
{
    voiceSnapshots.clear();
    cueVoices->collectVoiceSnapshots (voiceSnapshots);
    // Keyed by voice index and generation together, so a ledger entry finds a position only when
    // both match and never takes that of another voice on the same index.
    std::map<VoiceKey, std::int64_t> playheads;
    for (const auto& s : voiceSnapshots)
        playheads[{ s.voiceIndex, s.voiceGeneration }] = s.position;

    // The voice each cart of the open Set follows: the one that started last.
    playingVoices.clear();
    const auto openSetPath = setSession.getOpenSetFile().getFullPathName();
    for (const auto& [key, entry] : cueLedger)
    {
        // Carts are matched to pads by id alone further down, so voices launched from another Set
        // must be dropped here or they could light a pad of this one.
        if (entry.owningSetPath != openSetPath)
            continue;
        const auto found = playheads.find (key);
        // A voice in the ledger without a snapshot still counts as playing. Its -1 becomes an
        // elapsed time of 0, so the pad shows the full length.
        const auto playhead = found != playheads.end() ? found->second : (std::int64_t) -1;
        // try_emplace keeps the first voice found for a cart, and a later one replaces it only
        // with a higher sequence: of 4, 7 and 5, number 7 stays.
        auto [it, inserted] = playingVoices.try_emplace (entry.cartId, PlayingVoice { key, entry, playhead });
        if (! inserted && entry.startSequence > it->second.entry.startSequence)
            it->second = PlayingVoice { key, entry, playhead };
    }

    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        for (int slot = 0; slot < panel.getNumPads(); ++slot)
        {
            auto& pad = *panel.getPad (slot);
            const auto* cart = pad.getShownCart();
            const auto playing = cart != nullptr ? playingVoices.find (cart->id) : playingVoices.end();
            const bool isPlaying = playing != playingVoices.end();
            // Read before setPlaying overwrites it; the idle text below depends on seeing the
            // change from playing to stopped.
            const bool wasPlaying = pad.isPlaying();
            pad.setPlaying (isPlaying);
            if (! isPlaying)
            {
                setProgressIfMoved (pad, 0.0f);
                // A pad that stopped shows its length again, not the last
                // remaining time of its voice.
                if (wasPlaying)
                    if (const auto idle = cartDurationText (cart); pad.getDurationText() != idle)
                        pad.setDurationText (idle);
                continue;
            }

            const auto& entry = playing->second.entry;
            // The fallback rate keeps the division below valid. At 48000, a playhead of 96000
            // frames is 2.0 s.
            const double rate = entry.sampleRate > 0.0 ? entry.sampleRate : 48000.0;
            const auto playhead = playing->second.playheadFrames;
            double elapsed = playhead > 0 ? (double) playhead / rate : 0.0;
            // A voice that is not streamed has its start offset taken off: 3.0 s with startMs 1000
            // gives 2.0 s, and a playhead before the start gives 0. A streamed voice's time is
            // used as it is.
            if (! (std::isfinite (elapsed) && elapsed > 0.0))
                elapsed = 0.0;
            else if (! entry.streamed)
                elapsed = std::max (0.0, elapsed - (entry.startMs >= 1 ? entry.startMs / 1000.0 : 0.0));

            // Only a looped, streamed voice is folded back into its region here. With a length of
            // 4 s and 9 s elapsed, it is 1 s in, with 3 s remaining and progress 0.25; without the
            // fold it would sit at 0 s and a full bar.
            const bool wrap = entry.looped && entry.streamed;
            const double length = entry.durationSeconds;
            float progress = 0.0f;
            if (length > 0.0)
            {
                double remaining = 0.0;
                // An infinite length passes the test above but has no meaningful remainder, so
                // time and progress both stay at 0. A NaN length fails that test and gets the idle
                // text.
                if (std::isfinite (length))
                {
                    const bool running = std::isfinite (elapsed) && elapsed > 0.0;
                    const double inRegion = wrap && running ? std::fmod (elapsed, length) : elapsed;
                    remaining = running ? std::max (length - inRegion, 0.0) : length;
                    progress = (float) std::clamp (running ? inRegion / length : 0.0, 0.0, 1.0);
                }
                const auto text = formatPadTime (remaining);
                if (pad.getDurationText() != text)
                    pad.setDurationText (text);
            }
            else
            {
                const auto idle = cartDurationText (cart);
                if (pad.getDurationText() != idle)
                    pad.setDurationText (idle);
            }
            setProgressIfMoved (pad, progress);
        }
    }
}

void MainComponent::refreshPlayingBankTabs()
{
    const auto openSetPath = setSession.getOpenSetFile().getFullPathName();
    std::vector<int> playingCarts;
    for (const auto& [key, entry] : cueLedger)
        if (entry.owningSetPath == openSetPath)
            playingCarts.push_back (entry.cartId);
    // binary_search below needs the ids sorted. Repeated ids from several voices of one cart do no
    // harm.
    std::sort (playingCarts.begin(), playingCarts.end());

    // Walking the model's carts gives one entry per playing cart, so a Bank with two playing carts
    // is listed twice. The list is handed over even when empty, which is how the tabs learn that
    // nothing plays.
    std::vector<int> banks;
    for (const auto& cart : setModel.carts)
        if (std::binary_search (playingCarts.begin(), playingCarts.end(), cart->id))
            if (const auto* bank = findBankById (setModel.banks, cart->bankId))
                banks.push_back (bank->index);
    bankTabs.setPlayingBanks (std::move (banks));
}

} // namespace tarvelo
