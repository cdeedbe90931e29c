/*
 * Posts commands into the ring so that stops always get through, in order, while other commands
 * may be refused. Each post first moves held-back stops into the ring; only then is the new
 * command considered, so it cannot overtake them. A stop that finds no room joins the held list,
 * and any other command is counted, logged and lost.
 */
#include "audio/engine/EngineCommandQueue.h"

namespace tarvelo
{

const char* engineCommandName (std::int32_t type) noexcept
{
    switch (type)
    {
        case triggerCartCommand:          return "trigger_cart";
        case stopCartCommand:             return "stop_cart";
        case stopAllCommand:              return "stop_all";
        case panicCommand:                return "panic";
        case setMasterGainCommand:        return "set_master_gain";
        case setPhoneGainCommand:         return "set_phone_gain";
        case setVoiceGainCommand:         return "set_voice_gain";
        case setVoiceGainIdentityCommand: return "set_voice_gain_identity";
        case setCartLoopingCommand:       return "set_cart_looping";
        case setCartRoutingCommand:       return "set_cart_routing";
        case postHandoffCommand:          return "post_handoff";
        case cancelHandoffCommand:        return "cancel_handoff";
        case stopAllCartsCommand:         return "stop_all_carts";
        case stopCartVoiceCommand:        return "stop_cart_voice";
        case releaseGrantVoicesCommand:   return "release_grant_voices";
        case plannerHostFenceCommand:     return "planner_host_fence";
        case bumpSetEpochCommand:         return "bump_set_epoch";
        case reattachVoiceEpochCommand:   return "reattach_voice_epoch";
        default:                          break;
    }
    return nullptr;
}

bool EngineCommandQueue::isStopCommand (std::int32_t type) noexcept
{
    return type == stopCartCommand || type == stopAllCommand || type == stopAllCartsCommand || type == panicCommand;
}

// A stop leaves the held list only after the ring has accepted it, so a full ring loses nothing
// and the order stays.
bool EngineCommandQueue::flushHeldStops()
{
    while (! heldStops.empty() && ring.push (heldStops.front()))
        heldStops.pop_front();
    return heldStops.empty();
}

// Comparing with the last entry alone is enough, because other commands are refused while a stop
// is held, so nothing took effect in between. Stops for carts 3, 3, 5, 3 are held as 3, 5, 3.
void EngineCommandQueue::holdStop (const EngineCommand& command)
{
    // The same stop right after itself changes nothing: kept once.
    if (! heldStops.empty())
    {
        const auto& last = heldStops.back();
        const bool bothStopAll = (last.type == stopAllCommand || last.type == stopAllCartsCommand)
                              && (command.type == stopAllCommand || command.type == stopAllCartsCommand);
        const bool samePanic = last.type == panicCommand && command.type == panicCommand;
        const bool sameCart = last.type == stopCartCommand && command.type == stopCartCommand
                           && last.cartId == command.cartId;
        if (bothStopAll || samePanic || sameCart)
            return;
    }
    heldStops.push_back (command);
}

bool EngineCommandQueue::post (const EngineCommand& command, const char* contextName)
{
    const bool nothingHeld = flushHeldStops();
    if (isStopCommand (command.type))
    {
        // With older stops still held, a direct push could slip ahead of them if the audio thread
        // had just made room, so the new one queues behind.
        if (! nothingHeld || ! ring.push (command))
            holdStop (command);
        return true;
    }

    // Only the audio thread takes commands out, so the count can only be
    // smaller than seen here.
    if (nothingHeld && ring.size() < SpscQueue<EngineCommand, slotCount>::capacity() - slotsKeptForStops
        && ring.push (command))
        return true;

    // Reached when a stop is still held or only the kept slots are free: with 1023 usable slots,
    // once 959 commands wait. fetch_add returns the earlier count, so one is added to include this
    // command.
    const auto lostTotal = dropped.fetch_add (1, std::memory_order_relaxed) + 1;
    juce::Logger::writeToLog (juce::String ("[audio.cmdq] dropped command context=")
                              + (contextName != nullptr ? contextName : "<null>")
                              + " type=" + juce::String (command.type)
                              + " lostTotal=" + juce::String (lostTotal));
    return false;
}

} // namespace tarvelo
