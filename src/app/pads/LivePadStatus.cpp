/*
 * Pad buttons are kept in step with the model, the cue ledger, the preload flows and the disk by
 * walking the cartwall's panels. refreshPad binds a button to the cart the model holds at its
 * slot; the periodic methods start from the cart a button already shows, so a model change needs a
 * rebind before they can be right about that pad. updateTimeLabels and sweepReadinessBadges
 * compare with the button before writing to it, which keeps frequent calls cheap. Idle labels and
 * launch ranges take the media length from the same method, cartDurationSeconds.
 */
#include "app/pads/LivePadStatus.h"

#include "app/pads/CueLedgerFlows.h"
#include "app/library/MediaLibraryFlows.h"
#include "app/audio/PreloadFlows.h"
#include "app/support/ReadinessSweep.h"
#include "deck/views/DeckTimeText.h"
#include "ui/cartwall/PlayTime.h"
#include "ui/keyboard/KeyMatching.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
// Progress runs from 0 to 1, so this is half a percent of the bar.
constexpr float progressStep = 0.005f;

// The comparison is with the value the pad holds, not the last one computed, so small steps add up
// until they show: from 0.500, a move to 0.504 is skipped and one to 0.506 is set. A jump back at
// a loop's start passes too, as the difference is taken without its sign.
void setProgressIfMoved (CartButtonComponent& pad, float progress)
{
    if (std::abs (pad.getProgress() - progress) >= progressStep)
        pad.setProgress (progress);
}
} // namespace

LivePadStatus::LivePadStatus (Services s) : services (std::move (s))
{
    // One call can carry both lost and returned pads. Lost ones are only logged here, because
    // padReadiness asks the watch itself; returned ones go to the preload before the badge refresh
    // is requested.
    padFiles.onChanged = [this] (const std::vector<PadFileLossWatch::PadFile>& lost,
                                 const std::vector<PadFileLossWatch::PadFile>& back)
    {
        for (const auto& pad : lost)
            juce::Logger::writeToLog ("[pad-file] missing cartId=" + juce::String (pad.cartId) + " path=" + pad.path);
        for (const auto& pad : back)
            juce::Logger::writeToLog ("[pad-file] back cartId=" + juce::String (pad.cartId) + " path=" + pad.path);
        // A whole-file decode that failed while a file was gone is tried
        // again now that it is back.
        if (! back.empty())
        {
            std::vector<std::pair<int, juce::String>> returned;
            returned.reserve (back.size());
            for (const auto& pad : back)
                returned.emplace_back (pad.cartId, pad.path);
            services.preload.retryPadFilesBack (returned);
        }
        // The badges change a few per tick, from the next one on.
        services.preload.requestBadgeRefresh();
        if (services.padFilesChanged)
            services.padFilesChanged();
    };
}

void LivePadStatus::checkPadFiles()
{
    // Ids and paths are copied out, so the check holds no pointers into the model. Pads without a
    // file are left out and so are not looked for on disk.
    std::vector<PadFileLossWatch::PadFile> pads;
    pads.reserve (services.model.carts.size());
    for (const auto& cart : services.model.carts)
        if (cart->filePath.isNotEmpty())
            pads.push_back ({ cart->id, cart->filePath });
    padFiles.check (std::move (pads));
}

int LivePadStatus::padReadiness (int cartId) const
{
    // The watch is asked first: with the sample still in memory, the preload's answer could hide
    // that the file is gone.
    return padFiles.isMissing (cartId) ? padSampleStateFailed : services.preload.effectivePadReadiness (cartId);
}

int LivePadStatus::padReadinessState (const Cart& cart, bool looped) const
{
    return services.preload.padReadinessState (cart, looped, services.routeDiagnosticsOn);
}

//==============================================================================
juce::String hotkeyLabelForPad (const SetModel& model, const Cart* cart, int bankIndex, int slot,
                                bool positionalHotkeys, const PadKeyLayout& layout)
{
    // A cart with a hotkey but no file shows that hotkey only while positional keys are off. With
    // them on it falls through to the layout's key, like an empty pad.
    const bool ownKey = cart != nullptr && cart->hotkey.isNotEmpty();
    if (! positionalHotkeys)
        return ownKey ? hotkeyLabelFromDescription (cart->hotkey) : juce::String();
    if (ownKey && cart->filePath.isNotEmpty())
        return hotkeyLabelFromDescription (cart->hotkey);

    // The slot indexes the layout's key array below, so this check must come first. Grids may have
    // more pads than the layout has keys; the pads beyond it get no positional label.
    if (slot < 0 || slot >= PadKeyLayout::numKeys)
        return {};
    // Code 0 marks a slot to which the layout gives no key.
    const int code = layout.keys[(size_t) slot];
    if (code == 0)
        return {};

    // A pad's own hotkey fires before the positional key, so a positional
    // key that another loaded pad of this Bank owns would never reach this pad.
    if (const auto* bank = model.findBank (bankIndex))
    {
        // Only carts inside the present grid can take the key away: with 4 rows of 6 there are 24
        // cells, so a cart at slot 30 is ignored. A row or column count below 1 is taken as 1. The
        // loop needs no exception for the pad itself, since a pad with both audio and a hotkey has
        // returned above.
        const int cells = juce::jmax (1, bank->gridRows) * juce::jmax (1, bank->gridCols);
        const juce::KeyPress positional (code);
        for (const auto& other : model.carts)
            if (other->bankId == bank->id && other->slot >= 0 && other->slot < cells && other->filePath.isNotEmpty()
                && other->hotkey.isNotEmpty() && chordMatchesDescription (positional, other->hotkey))
                return {};
    }
    return juce::String::charToString (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code));
}

juce::String LivePadStatus::hotkeyLabelForPad (const Cart* cart, int bankIndex, int slot) const
{
    const bool positional = services.positionalHotkeys && services.positionalHotkeys();
    // If either callback is not set, pads show just their own hotkeys. The empty layout passed
    // here is never read, because the function returns before using it when positional keys are
    // off.
    if (! positional || ! services.hotkeyLayout)
        return tarvelo::hotkeyLabelForPad (services.model, cart, bankIndex, slot, false, {});
    return tarvelo::hotkeyLabelForPad (services.model, cart, bankIndex, slot, true, services.hotkeyLayout());
}

void LivePadStatus::refreshPad (int bankIndex, int slot)
{
    if (slot < 0)
        return;
    const auto& setModel = services.model;
    auto& cartwall = services.cartwall;
    // The walk does not stop at the first match, because two panels can show the same Bank and
    // both buttons must change. The test against getNumPads comes before the pad is dereferenced.
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        if (panel.getBankIndex() != bankIndex || slot >= panel.getNumPads())
            continue;
        auto& pad = *panel.getPad (slot);
        const auto* cart = setModel.findCart (bankIndex, slot);
        const auto* bank = setModel.findBank (bankIndex);
        // Set for empty pads too, as they can carry a positional key label.
        pad.setSlot (bankIndex, slot, hotkeyLabelForPad (cart, bankIndex, slot));
        if (cart == nullptr)
        {
            // Readiness and route marks are separate from the cart shown, so both are reset as
            // well; otherwise those of the previous cart would stay.
            pad.showCart (nullptr, {}, false, 0, 0);
            pad.setSampleState (0);
            pad.setRouteDiagnostic (0);
        }
        else
        {
            // Looping is resolved from the cart, its Bank and the Set's defaults together, and the
            // one result serves both the pad's display and its route mark.
            const auto playback = resolveEffectiveCartPlayback (*cart, bank, setModel.cartDefaults);
            const bool looped = playback.behavior == CartBehavior::looped;
            pad.showCart (cart, cartDurationText (cart), looped, (int) playback.playMode, (int) playback.concurrency);
            pad.setSampleState (padReadiness (cart->id));
            pad.setRouteDiagnostic (padReadinessState (*cart, looped));
        }
        pad.setTooltip ({});
        pad.repaint();
    }
}

void LivePadStatus::refreshPadsFromModel()
{
    // Each pad's hotkey label comes from the layout in use: the open Set's
    // pinned keyboard layout, else the custom or preset one (KeyboardFlows).
    auto& cartwall = services.cartwall;
    // Counts visits, not distinct pads: a Bank of 24 pads shown in two panels gives 48. Panels
    // whose Bank is not in the model are passed over and not counted.
    int visited = 0;
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        if (services.model.findBank (panel.getBankIndex()) == nullptr)
            continue;
        for (int slot = 0; slot < panel.getNumPads(); ++slot, ++visited)
            refreshPad (panel.getBankIndex(), slot);
    }
    padsVisitedByLastRefresh = visited;
}

std::vector<int> LivePadStatus::visibleBankIds() const
{
    const auto& setModel = services.model;
    auto& cartwall = services.cartwall;
    // The list can hold duplicates. With Bank id 7 active and panels showing 7 and 9, it is 7, 7,
    // 9; the active Bank comes first when it exists.
    std::vector<int> ids;
    if (const auto* active = setModel.findBank (services.activeBankIndex))
        ids.push_back (active->id);
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
        if (const auto* bank = setModel.findBank (cartwall.getPanel (p).getBankIndex()))
            ids.push_back (bank->id);
    return ids;
}

// Writes just the route diagnostic, for every pad at once; the readiness state is left to
// sweepReadinessBadges. An empty pad gets 0.
void LivePadStatus::refreshPadReadinessBadges()
{
    auto& cartwall = services.cartwall;
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        for (int slot = 0; slot < panel.getNumPads(); ++slot)
        {
            auto& pad = *panel.getPad (slot);
            const auto* cart = pad.getShownCart();
            pad.setRouteDiagnostic (cart != nullptr ? padReadinessState (*cart, playsLooped (*cart, services.model)) : 0);
        }
    }
}

void LivePadStatus::sweepReadinessBadges()
{
    // Route marks are rewritten in full on each sweep while diagnostics are on. Once they are off
    // the sweep leaves the marks alone, so clearing them takes a direct refreshPadReadinessBadges
    // call or a rebind of the pads.
    if (services.routeDiagnosticsOn)
        refreshPadReadinessBadges();

    auto& cartwall = services.cartwall;
    // All panels' pads form one flat list, and the sweep cursor is an index into it: with two
    // panels of 24 pads, index 30 is slot 6 of the second. The list is rebuilt on each call, so it
    // follows changes of panels.
    std::vector<CartButtonComponent*> pads;
    pads.reserve (128);
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        for (int slot = 0; slot < panel.getNumPads(); ++slot)
            pads.push_back (panel.getPad (slot));
    }
    // The callback returns true only when it changed a badge, which lets the sweep tell changes
    // from pads that were already right.
    const auto sweep = sweepBadges ((int) pads.size(), badgeSweepCursor, [&] (int index)
    {
        auto& pad = *pads[(size_t) index];
        const auto* cart = pad.getShownCart();
        const int readiness = cart != nullptr ? padReadiness (cart->id) : 0;
        if (pad.getSampleState() == readiness)
            return false;
        pad.setSampleState (readiness);
        return true;
    });
    // The cursor is kept between calls so that the next sweep takes up from it; if badges remain,
    // a further refresh is requested here, or they might wait for some other change.
    badgeSweepCursor = sweep.cursor;
    if (sweep.morePending)
        services.preload.requestBadgeRefresh();
}

CartButtonComponent* LivePadStatus::findPadButton (int bankIndex, int slot) const
{
    auto& cartwall = services.cartwall;
    // The first panel showing the Bank decides; a second panel with the same Bank is not reached.
    // Null means that no panel shows it.
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
        if (auto& panel = cartwall.getPanel (p); panel.getBankIndex() == bankIndex)
            return panel.getPad (slot);
    return nullptr;
}

//==============================================================================
double LivePadStatus::cartDurationSeconds (const Cart* cart) const
{
    if (cart == nullptr)
        return -1.0;
    // Sources are tried in turn, and a length of 0 or less counts as unknown, so the next one is
    // asked.
    if (const auto asset = services.library.assetDurationSeconds (cart->mediaAssetId); asset > 0.0)
        return asset;
    // The head is looked up only when there is no full buffer. It counts only by its source
    // length, whereas a full buffer may also fall back on its own length.
    if (const auto* full = services.cache.findFull (cart->id))
    {
        if (full->sourceLengthSeconds > 0.0)
            return full->sourceLengthSeconds;
        if (full->lengthSeconds > 0.0)
            return full->lengthSeconds;
    }
    else if (const auto* head = services.cache.findHead (cart->id); head != nullptr && head->sourceLengthSeconds > 0.0)
    {
        return head->sourceLengthSeconds;
    }
    // Only carts without a library asset are probed; for one bound to an asset whose length is
    // still unknown, the result is -1.
    if (cart->mediaAssetId.isEmpty())
        if (const auto probed = services.preload.probedDurationSeconds (*cart); probed > 0.0)
            return probed;
    return -1.0;
}

juce::String LivePadStatus::cartDurationText (const Cart* cart) const
{
    if (cart == nullptr || cart->filePath.isEmpty())
        return {};
    // The text is the length of the trimmed region, not of the whole media. A negative region
    // stands for an unknown length and gives dashes, while a pad without a file has no text at
    // all.
    const auto region = playRegionSeconds (cartDurationSeconds (cart), cart->trimStartMs, cart->trimEndMs);
    return region < 0.0 ? juce::String ("--:--") : formatTenthsTime (region);
}

LaunchRange LivePadStatus::effectivePlayRange (const Cart& cart, LaunchRangeFlags* flags) const
{
    const auto cue = services.library.findHotCue (cart.mediaAssetId, cart.activeHotCueUid);
    // An unknown length is passed on as -1, so the resolver must cope with it.
    return resolveLaunchRange (cart, cartDurationSeconds (&cart), cue, flags);
}

//==============================================================================
void LivePadStatus::updateTimeLabels()
{
    // The ledger is brought up to date once, before the walk, so all pads are drawn from the same
    // state.
    const auto& playingVoices = services.ledger.updatePlayingVoices();
    auto& cartwall = services.cartwall;
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
    {
        auto& panel = cartwall.getPanel (p);
        for (int slot = 0; slot < panel.getNumPads(); ++slot)
        {
            auto& pad = *panel.getPad (slot);
            const auto* cart = pad.getShownCart();
            const auto playing = cart != nullptr ? playingVoices.find (cart->id) : playingVoices.end();
            const bool isPlaying = playing != playingVoices.end();
            // Must be read before setPlaying overwrites it: it is what tells a pad that has just
            // stopped from one that was idle already.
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
            // The fallback rate prevents a division by zero. With a playhead of 96000 frames at
            // 48000 Hz, the voice has played 2.0 seconds.
            const double rate = entry.sampleRate > 0.0 ? entry.sampleRate : 48000.0;
            const auto playhead = playing->second.playheadFrames;
            // A streamed voice counts from the start of its region already.
            const double elapsed = elapsedInPlayRegion (playhead > 0 ? (double) playhead / rate : 0.0, entry.startMs,
                                                        entry.streamed);

            // Only a looped, streamed voice is wrapped into its length. For others the elapsed
            // time is used as it is, and the clamp below keeps the bar at full once they pass the
            // end.
            const bool wrap = entry.looped && entry.streamed;
            const double length = entry.durationSeconds;
            float progress = 0.0f;
            if (length > 0.0)
            {
                const double remaining = remainingSeconds (elapsed, length, wrap);
                // An infinite length passes the test for being above 0, so it is excluded here and
                // the bar stays empty. Otherwise 2.0 seconds of 8.0 give 0.25.
                if (std::isfinite (length))
                    progress = (float) std::clamp (loopedElapsedSeconds (elapsed, length, wrap) / length, 0.0, 1.0);
                const auto text = formatTenthsTime (remaining);
                if (pad.getDurationText() != text)
                    pad.setDurationText (text);
            }
            else
            {
                // The ledger entry has no usable length, so the pad keeps its idle text while
                // playing and the bar stays at 0.
                const auto idle = cartDurationText (cart);
                if (pad.getDurationText() != idle)
                    pad.setDurationText (idle);
            }
            setProgressIfMoved (pad, progress);
        }
    }
}

void LivePadStatus::refreshPlayingBankTabs()
{
    const auto openSetPath = services.openSetPath();
    std::vector<int> playingCarts;
    // Voices of another Set may still be in the ledger, and their cart ids could equal ids of the
    // open Set. Comparing the owning path keeps them from marking the wrong tabs.
    for (const auto& [key, entry] : services.ledger.getCueLedger())
        if (entry.owningSetPath == openSetPath)
            playingCarts.push_back (entry.cartId);
    // binary_search below requires sorted input. Several voices of one cart leave repeated ids,
    // which do no harm to the search.
    std::sort (playingCarts.begin(), playingCarts.end());

    // Holds Bank indices, not ids, with one entry per playing cart, so a Bank with three playing
    // carts appears three times.
    std::vector<int> banks;
    for (const auto& cart : services.model.carts)
        if (std::binary_search (playingCarts.begin(), playingCarts.end(), cart->id))
            if (const auto* bank = findBankById (services.model.banks, cart->bankId))
                banks.push_back (bank->index);
    services.bankTabs.setPlayingBanks (std::move (banks));
}

} // namespace tarvelo
