#pragma once

#include "deck/views/DeckScene.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvelo
{

// The hand-over of deck scenes from the deck view (message thread) to its two
// GL surfaces' render threads: the latest scene and a count of publications.
// Loading and exchanging the scene pointer are atomic with respect to each
// other: a lock held only for the copy or swap of the pointer guards it
// (GCC 12's std::atomic<std::shared_ptr> ends its loads with a relaxed
// unlock, which leaves the read of the pointer unordered against the next
// exchange). A scene replaced here is released outside the lock. Owned by
// the deck view.
class DeckSceneMailbox final
{
public:
    // Message thread: swaps the new scene in. The previous one is released
    // here unless a render thread still holds it.
    void publish (std::shared_ptr<const DeckScene> scene)
    {
        {
            const std::lock_guard guard (pointerLock);
            latest.swap (scene);
        }
        publications.fetch_add (1);
        scene.reset(); // the previous scene, unless a render thread still holds it
    }

    // Any thread.
    std::shared_ptr<const DeckScene> load() const
    {
        const std::lock_guard guard (pointerLock);
        return latest;
    }
    std::int64_t getPublications() const noexcept { return publications.load(); }

private:
    mutable std::mutex pointerLock;
    std::shared_ptr<const DeckScene> latest; // guarded by pointerLock
    std::atomic<std::int64_t> publications { 0 };
};

} // namespace tarvelo
