/*
 * Keeps the preload planner's bindings in step with the open Set and answers pad presses and badge
 * queries from them. The manager and the feed are created on first need by ensureReadinessFeed,
 * and a null one makes the other methods return early or fall back. A rebuild collects the filled
 * pads, waits for the audio thread to acknowledge a fence, swaps host and feed, binds the pads,
 * starts the planner and sends the bank tiers last. Single pad changes go through
 * notifyPlannerCartChanged, and a pad that must be unbound while it sounds waits in
 * pendingCartChanges until drainPendingPlannerCartChanges settles it.
 */
#include "app/audio/PlannerFlows.h"

#include "app/pads/CuePlayback.h"
#include "library/MediaLibraryLookup.h"
#include "model/PlaybackMediaResolver.h"
#include "planner/ContractStates.h"
#include "planner/PlannerTopologyCollectors.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
// Fractional milliseconds, so rebuild steps shorter than one millisecond still show in the switch
// timings.
double hiResMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

void plannerLogLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// A grid of 4 by 4 accepts slots 0 to 15 and refuses 16. Both dimensions are tested on their own
// because two negative ones would multiply to a positive slot count.
bool insideGrid (const Bank& bank, int slot) noexcept
{
    return bank.gridRows > 0 && bank.gridCols > 0 && slot >= 0 && slot < bank.gridRows * bank.gridCols;
}
} // namespace

PlannerFlows::PlannerFlows (Services s, Callbacks c) : services (s), callbacks (std::move (c)) {}

PlannerFlows::~PlannerFlows()
{
    // Returns at once when the owner has already called shutdown, since the manager is null by
    // then.
    shutdown();
}

//==============================================================================
std::vector<int> PlannerFlows::shownBankIndices() const
{
    std::vector<int> out;
    // Negative entries and repeats are dropped and the first-seen order is kept: 2, -1, 0, 2
    // becomes 2, 0.
    if (callbacks.shownBankIndices)
        for (const auto index : callbacks.shownBankIndices())
            if (index >= 0 && std::find (out.begin(), out.end(), index) == out.end())
                out.push_back (index);
    return out;
}

int PlannerFlows::activeBankIndex() const
{
    return callbacks.activeBankIndex ? callbacks.activeBankIndex() : 0;
}

juce::String PlannerFlows::openSetPath() const
{
    return callbacks.openSetPath ? callbacks.openSetPath() : juce::String();
}

std::uint32_t PlannerFlows::now() const
{
    return callbacks.nowMs ? callbacks.nowMs() : juce::Time::getMillisecondCounter();
}

bool PlannerFlows::waitForAcknowledgement (const std::atomic<std::uint64_t>& counter, std::uint64_t before) const
{
    // The sleep comes before the look, so even an immediate acknowledgement costs one sleep. With
    // 150 rounds of 2 ms the message thread is blocked for nominally 300 ms before the wait gives
    // up.
    for (int i = 0; i < fenceSleeps; ++i)
    {
        if (callbacks.sleepMs)
            callbacks.sleepMs (fenceSleepMs);
        else
            juce::Thread::sleep (fenceSleepMs);
        // Strictly greater: with `before` at 7, reading 7 keeps waiting and reading 8 ends the
        // wait.
        if (counter.load (std::memory_order_acquire) > before)
            return true;
    }
    return false;
}

//==============================================================================
void PlannerFlows::ensureReadinessFeed()
{
    // On by default: a pad the planner holds shows its readiness.
    badgesAuthoritative = readPlannerBadgeAuthoritative (services.settings);
    // The badge setting was read above this return, so repeated calls pick up a changed setting
    // without touching an existing feed.
    if (feed != nullptr)
        return;
    const auto database = services.library.getDatabaseFile();
    if (database == juce::File())
        return;

    if (manager == nullptr)
    {
        // A failed construction leaves manager and feed null. Callers then see no feed, and the
        // next call tries again.
        try
        {
            manager = std::make_unique<PlannerHostManager> (database, memoryBudgetBytes, plannerWindowSeconds,
                                                            services.engine.getSampleRate());
        }
        catch (const std::exception& e)
        {
            plannerLogLine (juce::String ("[planner] host manager not created: ") + e.what());
            return;
        }
    }
    replaceFeed();
    // The host pointer is stored before the enable flag, so a reader that sees the flag set finds
    // a manager behind the pointer. shutdown takes the two down in the opposite order.
    services.engine.cartMixer.plannerHost.store (manager.get());
    if (callbacks.registerMediaChangedCallback)
        callbacks.registerMediaChangedCallback();
    plannerEnabled = true;
    services.engine.cartMixer.plannerEnabled.store (true);
}

void PlannerFlows::replaceFeed()
{
    // Needs a manager. The old feed is destroyed before the new one is built, so the two don't
    // overlap.
    feed.reset();
    feed = std::make_unique<ReadinessFeed> (manager->activeHost());
    feed->attachHostManager (*manager);
    feed->park();
}

CueDescriptor PlannerFlows::descriptorOf (const Cart& cart, const Bank& bank, int slot) const
{
    // Trims are copied raw. bindCartToPlanner later raises a negative start to 0 and replaces a
    // negative end.
    CueDescriptor d;
    d.cartId = cart.id;
    d.stableSetId = services.model.stableSetId;
    d.stableBankId = bank.stableBankId;
    d.slot = slot;
    d.mediaAssetId = cart.mediaAssetId;
    d.trimStartMs = cart.trimStartMs;
    d.trimEndMs = cart.trimEndMs;
    d.outputSampleRate = services.engine.getSampleRate();
    return d;
}

std::vector<CueDescriptor> PlannerFlows::collectBindList (std::vector<std::int32_t>& activeCarts) const
{
    std::vector<CueDescriptor> out;
    const int active = activeBankIndex();
    for (const auto& bank : services.model.banks)
    {
        const auto slots = bank.gridRows > 0 && bank.gridCols > 0 ? bank.gridRows * bank.gridCols : 0;
        // Walks grid positions rather than the cart list, so carts whose slot lies beyond the
        // current grid are left out.
        for (int slot = 0; slot < slots; ++slot)
        {
            const auto* cart = services.model.findCart (bank.index, slot);
            if (cart == nullptr || cart->filePath.isEmpty())
                continue;
            out.push_back (descriptorOf (*cart, bank, slot));
            if (bank.index == active)
                activeCarts.push_back (cart->id);
        }
    }
    return out;
}

void PlannerFlows::rebuildPlannerForSet (bool force)
{
    ensureReadinessFeed();
    if (feed == nullptr)
        return;
    std::vector<std::int32_t> activeCarts;
    const auto binds = collectBindList (activeCarts);
    if (! isPlannerEnabled())
    {
        feed->loadTopology (binds, activeCarts);
        return;
    }
    // Any attempt cancels a waiting retry; noteTimeout sets the flag again if this one times out
    // too.
    retryAfterTimeout = false;
    auto& mixer = services.engine.cartMixer;

    if (rotateOnRebuild || force)
    {
        const auto posted = hiResMs();
        // Must be read before the fence is posted. Read afterwards, the count could already
        // include this fence's acknowledgement, and the wait would run to its time-out for
        // nothing.
        const auto before = mixer.fenceAckCount.load (std::memory_order_acquire);
        services.engine.postPlannerHostFence();
        if (waitForAcknowledgement (mixer.fenceAckCount, before))
            rebuildHostAndFeed (binds, posted);
        else
        {
            plannerLogLine (parkTimeoutLine);
            noteTimeout();
        }
        return;
    }

    const auto before = mixer.releaseAckCount.load (std::memory_order_acquire);
    services.engine.releaseGrantVoices();
    if (waitForAcknowledgement (mixer.releaseAckCount, before))
        resetHostAndFeed (binds);
    else
    {
        plannerLogLine (drainTimeoutLine);
        noteTimeout();
    }
}

// Reached with a manager present, because rebuildPlannerForSet has passed isPlannerEnabled by
// then.
void PlannerFlows::noteTimeout()
{
    // The host stays, but its bindings name the previous Set's pads by cart
    // ids that the new Set reuses: presses take the sample cache until the
    // rebuild runs, which it does once the audio callback moves again.
    manager->clearCartBindings();
    retryAfterTimeout = true;
    // runHostHousekeeping compares this with the current count; a difference means the callback
    // has run since.
    callbackCountAtTimeout = services.engine.getCallbackCount();
}

void PlannerFlows::rebuildHostAndFeed (const std::vector<CueDescriptor>& binds, double fencePostedMs)
{
    auto* timings = callbacks.switchTimings ? callbacks.switchTimings() : nullptr;
    auto mark = hiResMs();
    // Takes the lap times when no switch timings exist, so the steps below run the same way in
    // both cases.
    double scratch = 0.0;
    // Each step's time goes to its field of the switch timings, when a
    // loaded Set is being applied.
    const auto lap = [&] (double SetSwitchTimings::*field)
    {
        // One clock reading both ends this lap and starts the next, so laps neither overlap nor
        // leave gaps. With the mark at 100 and laps at 104 and 109, the first field gains 4 and
        // the second 5.
        const auto t = hiResMs();
        (timings != nullptr ? timings->*field : scratch) += t - mark;
        mark = t;
    };
    // Covers the whole wait, sleeps included: posted at 500 and entered here at 506 gives 6.
    if (timings != nullptr)
        timings->fence = mark - fencePostedMs;

    // The feed was built on the host that is about to be rotated out, so it goes first;
    // replaceFeed then builds one on the new active host.
    feed.reset();
    manager->rotateHost();
    lap (&SetSwitchTimings::parkRebuild);
    replaceFeed();
    lap (&SetSwitchTimings::readinessRebuild);
    bindAll (binds);
    if (timings != nullptr)
        timings->binds = (std::int32_t) binds.size();
    lap (&SetSwitchTimings::gateBind);
    manager->startPlanner();
    lap (&SetSwitchTimings::start);
    sendTiers (true);
    lap (&SetSwitchTimings::feedRegions);
}

void PlannerFlows::resetHostAndFeed (const std::vector<CueDescriptor>& binds)
{
    feed.reset();
    manager->resetHost();
    replaceFeed();
    bindAll (binds);
    manager->startPlanner();
    sendTiers (true);
}

void PlannerFlows::bindAll (const std::vector<CueDescriptor>& binds)
{
    for (const auto& d : binds)
        bindCartToPlanner (d.cartId, d.stableBankId, d.slot, d.mediaAssetId, d.trimStartMs, d.trimEndMs);
}

void PlannerFlows::sendTiers (bool urgent)
{
    const auto& model = services.model;
    const int active = activeBankIndex();
    const auto shown = shownBankIndices();
    std::vector<int> visible = shown;
    // The active bank need not be on screen, so it is added before the remaining banks are
    // collected. If it is shown, it stands in the list twice: shown 0, 2 with 2 active gives 0, 2,
    // 2.
    visible.push_back (active);
    manager->setTopologyTiers (collectBankCartsWithMedia (model, active), collectCartsWithMediaOfBanks (model, shown, active),
                               {}, collectCartsWithMediaOfOtherBanks (model, visible, -1), urgent);
}

void PlannerFlows::onDeviceSampleRateChanged (double rate)
{
    // Without a manager the rate can be ignored, as one created later reads the engine's rate
    // itself.
    if (manager != nullptr && manager->deviceRateChanged (rate))
        rebuildPlannerForSet (true);
}

void PlannerFlows::shutdown()
{
    if (manager == nullptr)
        return;
    // The mixer loses its flag and pointer before the manager is destroyed; otherwise it would
    // keep a pointer to a dead object. The feed also goes before the manager it was attached to.
    services.engine.cartMixer.plannerEnabled.store (false);
    services.engine.cartMixer.plannerHost.store (nullptr);
    feed.reset();
    manager->stopPlanner();
    manager.reset();
    plannerEnabled = false;
    pendingCartChanges.clear();
}

//==============================================================================
void PlannerFlows::bindCartToPlanner (std::int32_t cartId, const juce::String& stableBankId, std::int32_t slot,
                                      const juce::String& mediaAssetId, std::int32_t trimStartMs, std::int32_t trimEndMs)
{
    if (manager == nullptr)
        return;
    // Binding needs an asset id that resolves, a known asset with a positive sample rate and a
    // non-empty range. Whatever fails ends at unbindCart below, so a pad that lost its media
    // doesn't keep its former binding.
    if (mediaAssetId.isNotEmpty())
    {
        const MediaLibraryLookup lookup (services.library);
        const auto resolved = PlaybackMediaResolver (lookup).resolve (mediaAssetId);
        const auto asset = services.library.findAssetById (mediaAssetId);
        if (resolved.ok && asset.has_value() && asset->sampleRate > 0)
        {
            // A negative trim end means the end of the asset. For a duration of 8000, trims of -50
            // and -1 give 0 to 8000, while 3000 and 3000 give an empty range and the cart is
            // unbound.
            const auto end = trimEndMs < 0 ? asset->durationMs : trimEndMs;
            const auto start = std::max (0, trimStartMs);
            if (start < end)
            {
                // The loop flag isn't a parameter, so it is read from the model; a cart id the
                // model doesn't know is bound as not looped.
                const auto* cart = services.model.findCartById (cartId);
                const bool looped = cart != nullptr && playsLooped (*cart, services.model);
                manager->registerMedia (mediaAssetId, PlaybackMediaResolver::fileFromPath (resolved.path));
                manager->bindCart (cartId, services.model.stableSetId, stableBankId, slot, mediaAssetId, start, end,
                                   (double) asset->sampleRate, looped);
                return;
            }
        }
    }
    manager->unbindCart (cartId);
}

void PlannerFlows::notifyPlannerCartChanged (const Cart& cart, int bankIndex, int slot)
{
    ensureReadinessFeed();
    const auto* bank = services.model.findBank (bankIndex);
    if (feed == nullptr || bank == nullptr)
        return;
    if (! insideGrid (*bank, slot))
    {
        // Asks for a reannouncement, so a sounding pad that returns to the grid before the queue
        // is drained gets bound again with its current data.
        unbindCartOrDefer (cart.id, true);
        return;
    }
    if (isPlannerEnabled())
        bindCartToPlanner (cart.id, bank->stableBankId, slot, cart.mediaAssetId, cart.trimStartMs, cart.trimEndMs);
    else
        feed->bindCue (descriptorOf (cart, *bank, slot));
}

// Acts without asking whether the cart is sounding; unbindCartOrDefer makes that check.
void PlannerFlows::unbindCartFromPlanner (std::int32_t cartId)
{
    if (isPlannerEnabled())
        manager->unbindCart (cartId);
    else if (feed != nullptr)
        feed->unbindCart (cartId);
}

void PlannerFlows::unbindCartOrDefer (std::int32_t cartId, bool reannounce)
{
    if (cartId < 0)
        return;
    if (! services.engine.isCartActive (cartId))
    {
        unbindCartFromPlanner (cartId);
        return;
    }
    for (auto& pending : pendingCartChanges)
        if (pending.cartId == cartId)
        {
            // A cart has one entry at most, and a wish to reannounce is never taken back: true
            // followed by false stays true.
            pending.reannounce = pending.reannounce || reannounce;
            return;
        }
    pendingCartChanges.push_back ({ cartId, reannounce });
}

void PlannerFlows::drainPendingPlannerCartChanges()
{
    std::vector<std::int32_t> toUnbind;
    std::vector<std::int32_t> toAnnounce;
    std::vector<PendingCartChange> kept;
    for (const auto& pending : pendingCartChanges)
    {
        const auto* cart = services.model.findCartById (pending.cartId);
        const auto* bank = cart != nullptr ? findBankById (services.model.banks, cart->bankId) : nullptr;
        // A pad back inside its grid needs no unbind, even if it still sounds. Without a
        // reannounce wish the entry is just dropped and the binding stays as it was.
        if (bank != nullptr && insideGrid (*bank, cart->slot))
        {
            if (pending.reannounce)
                toAnnounce.push_back (pending.cartId);
            continue;
        }
        // Reached for carts that are outside their grid and for carts gone from the model; both
        // wait for as long as they sound.
        if (services.engine.isCartActive (pending.cartId))
            kept.push_back (pending);
        else
            toUnbind.push_back (pending.cartId);
    }
    // Stored before the calls below, because notifyPlannerCartChanged can reach unbindCartOrDefer,
    // which appends to this list. Assigning it afterwards would lose such an entry.
    pendingCartChanges = std::move (kept);
    for (const auto id : toUnbind)
        unbindCartFromPlanner (id);
    for (const auto id : toAnnounce)
        if (const auto* cart = services.model.findCartById (id))
            if (const auto* bank = findBankById (services.model.banks, cart->bankId))
                notifyPlannerCartChanged (*cart, bank->index, cart->slot);
}

void PlannerFlows::pushPlannerTopology()
{
    if (feed == nullptr)
        return;
    if (isPlannerEnabled())
        sendTiers (false);
    else
        feed->setVisibleCarts (collectBankCartsWithMedia (services.model, activeBankIndex()));
}

void PlannerFlows::reconcilePlannerAfterGridChange (int bankIndex, int firstNewSlot)
{
    const auto* bank = services.model.findBank (bankIndex);
    if (bank == nullptr)
        return;
    for (const auto& owned : services.model.carts)
        if (owned->bankId == bank->id && ! insideGrid (*bank, owned->slot))
            unbindCartOrDefer (owned->id, false);

    bool announced = false;
    const auto slots = bank->gridRows > 0 && bank->gridCols > 0 ? bank->gridRows * bank->gridCols : 0;
    // Growing from 16 to 20 slots with `firstNewSlot` 16 visits 16 to 19. Pads that still hold a
    // contract are skipped, so their bindings aren't redone.
    for (int slot = std::max (firstNewSlot, 0); slot < slots; ++slot)
    {
        const auto* cart = services.model.findCart (bankIndex, slot);
        if (cart == nullptr || cart->filePath.isEmpty() || hasPlannerContract (cart->id))
            continue;
        notifyPlannerCartChanged (*cart, bankIndex, slot);
        announced = true;
    }
    // One push serves all pads announced in the loop; unbinding alone doesn't trigger it.
    if (announced)
        pushPlannerTopology();
}

void PlannerFlows::rebindChangedCartsToPlanner()
{
    if (! isHostReady())
        return;
    bool bound = false;
    for (const auto& bank : services.model.banks)
        for (const auto& owned : services.model.carts)
        {
            const auto& cart = *owned;
            if (cart.bankId != bank.id || cart.filePath.isEmpty())
                continue;
            const auto* binding = manager->bindingOf (cart.id);
            // The loop flag is the sole thing compared: a changed trim isn't noticed here, and an
            // unbound cart stays unbound.
            if (binding == nullptr || binding->looped == playsLooped (cart, services.model))
                continue;
            bindCartToPlanner (cart.id, bank.stableBankId, cart.slot, cart.mediaAssetId, cart.trimStartMs,
                               cart.trimEndMs);
            bound = true;
        }
    if (bound)
        pushPlannerTopology();
}

void PlannerFlows::rebindCueMedia (const juce::String& mediaAssetId)
{
    if (feed != nullptr && mediaAssetId.isNotEmpty())
        feed->rebindCueMedia (mediaAssetId);
}

//==============================================================================
PlannerFlows::LaunchContract PlannerFlows::launchContractOf (std::int32_t cartId) const
{
    // The early returns hand out this default: slot -1, state Unknown, no streaming.
    LaunchContract contract;
    if (! isHostReady())
        return contract;
    std::int32_t slot = -1;
    std::uint64_t cueId = 0;
    if (! manager->contractStateOf (cartId, slot, cueId))
        return contract;
    contract.grantVoice = slot;
    contract.grantGeneration = cueId;
    // Read with the slot's resident version: audio of a range the pad no
    // longer has is no source for this press.
    contract.state = (std::int32_t) manager->playableStateOf (cartId);
    contract.streams = slot >= 0 && plannerStateAllowsPlay (true, true, contract.state, false, true);
    return contract;
}

bool PlannerFlows::hasPlannerContract (std::int32_t cartId) const
{
    return feed != nullptr && feed->hasPlannerContract (cartId);
}

std::int32_t PlannerFlows::boundContractStateOf (std::int32_t cartId) const
{
    if (! isHostReady())
        return -1;
    std::int32_t slot = -1;
    std::uint64_t cueId = 0;
    if (! manager->contractStateOf (cartId, slot, cueId))
        return -1;
    // Reports the cue's own state, whereas launchContractOf asks playableStateOf, so the two can
    // differ for one cart.
    return (std::int32_t) manager->cueStateOf (cartId);
}

std::int32_t PlannerFlows::cueStateForEdit (std::int32_t cartId) const
{
    // Unlike boundContractStateOf, this asks neither for a ready host nor for a binding.
    return manager != nullptr ? (std::int32_t) manager->cueStateOf (cartId) : (std::int32_t) CueContractState::Unknown;
}

std::int32_t PlannerFlows::effectivePadReadiness (std::int32_t cartId, std::int32_t sampleReadiness) const
{
    const auto* cart = services.model.findCartById (cartId);
    // hasPlannerContract is false without a feed, which is what makes the use of `feed` below
    // valid.
    if (! badgesAuthoritative || cart == nullptr || ! hasPlannerContract (cartId))
        return sampleReadiness;
    return mergeReadinessBadge (sampleReadiness, feed->plannerTierOf (cartId), playsLooped (*cart, services.model));
}

//==============================================================================
void PlannerFlows::beginEditRearm (std::int32_t cartId, std::int32_t stateBefore, bool trimChanged, bool loopChanged)
{
    if (manager != nullptr)
        editRearm.begin (*manager, cartId, stateBefore, trimChanged, loopChanged, openSetPath(), now());
}

void PlannerFlows::pollEditRearms()
{
    // Uses the same clock and path sources as beginEditRearm, so the values given to both calls
    // can be compared.
    if (manager != nullptr)
        editRearm.poll (*manager, openSetPath(), now());
}

} // namespace tarvelo
