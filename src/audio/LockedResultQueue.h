#pragma once

#include <deque>
#include <mutex>

namespace tarvelo
{

// Finished work on its way from pool threads to the message thread: workers
// push, the message thread takes everything queued in one go and handles it
// without the lock held (so a handler may queue more work).
template <typename Item>
class LockedResultQueue final
{
public:
    void push (Item&& item)
    {
        const std::lock_guard guard (lock);
        items.push_back (std::move (item));
    }

    // Everything queued, in order; the queue is empty afterwards.
    std::deque<Item> takeAll()
    {
        std::deque<Item> taken;
        const std::lock_guard guard (lock);
        taken.swap (items);
        return taken;
    }

    // Drops what is queued (destroyed outside the lock).
    void clear() { takeAll(); }

    size_t size() const
    {
        const std::lock_guard guard (lock);
        return items.size();
    }

private:
    mutable std::mutex lock;
    std::deque<Item> items;
};

} // namespace tarvelo
