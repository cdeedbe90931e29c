#pragma once

#include "model/SetModel.h"

#include <juce_events/juce_events.h>

namespace tarvelo::test
{

// Counts the change messages a model delivers.
struct ChangeCounter final : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Delivers every message posted so far: a marker posted now arrives after
// them, since the queue is first in, first out.
inline void deliverPendingMessages()
{
    auto* mm = juce::MessageManager::getInstance();
    bool arrived = false;
    juce::MessageManager::callAsync ([&arrived] { arrived = true; });
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! arrived && juce::Time::getMillisecondCounter() < deadline)
        mm->runDispatchLoopUntil (20);
}

// Puts a named pad at (bankIndex, slot) and returns it.
inline Cart& putPad (SetModel& model, int bankIndex, int slot, const juce::String& name)
{
    auto& cart = model.getOrCreateCart (bankIndex, slot);
    cart.name = name;
    return cart;
}

// "name@bankIndex:slot" of every pad, in list order: a compact picture of
// where the pads are.
inline juce::String padPlaces (const SetModel& model)
{
    juce::StringArray places;
    for (auto& cart : model.carts)
    {
        int index = -1;
        for (auto& bank : model.banks)
            if (bank.id == cart->bankId)
                index = bank.index;
        places.add (cart->name + "@" + juce::String (index) + ":" + juce::String (cart->slot));
    }
    return places.joinIntoString (" ");
}

} // namespace tarvelo::test
