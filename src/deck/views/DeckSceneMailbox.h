#pragma once

#include "deck/views/DeckScene.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarvelo
{

// The hand-over of deck scenes from the deck view (message thread) to its two
// GL surfaces' render threads: the latest scene behind an atomic shared
// pointer and a count of publications. Owned by the deck view.
class DeckSceneMailbox final
{
public:
    // Message thread: swaps the new scene in. The previous one is released
    // here unless a render thread still holds it.
    void publish (std::shared_ptr<const DeckScene> scene)
    {
        auto previous = latest.exchange (std::move (scene));
        publications.fetch_add (1);
        previous.reset();
    }

    // Any thread.
    std::shared_ptr<const DeckScene> load() const { return latest.load(); }
    std::int64_t getPublications() const noexcept { return publications.load(); }

private:
    std::atomic<std::shared_ptr<const DeckScene>> latest;
    std::atomic<std::int64_t> publications { 0 };
};

} // namespace tarvelo
