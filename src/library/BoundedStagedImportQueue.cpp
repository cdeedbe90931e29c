/*
 * Hands staged imports from pushing threads to a consumer through a deque of limited depth, with
 * one mutex guarding the items and flags. A push waits while the queue is full; popBatch makes
 * room and wakes waiting pushers. close marks the end of input and leaves the queued items to be
 * taken, while cancelAndDrain turns away waiting and later pushes and discards what is queued.
 */
#include "library/BoundedStagedImportQueue.h"

#include <chrono>

namespace tarvelo
{

// At least 1: with a capacity of 0 a push would wait until it is cancelled.
BoundedStagedImportQueue::BoundedStagedImportQueue (int n) : capacity (std::max (1, n)) {}

bool BoundedStagedImportQueue::push (int index, StagedImport&& staged, const CancelToken& cancel)
{
    {
        std::unique_lock lock (mutex);
        while (! cancelled && ! cancel.isCancelled() && (int) items.size() >= capacity)
        {
            // Nobody signals a cancelled token: a bounded wait notices it.
            roomAvailable.wait_for (lock, std::chrono::milliseconds (10));
            if (cancelled)
                break;
        }
        if (! cancelled && ! cancel.isCancelled())
        {
            try
            {
                items.push_back (std::make_unique<Item> (Item { index, std::move (staged) }));
                peak = std::max (peak, (int) items.size());
                return true;
            }
            catch (const std::bad_alloc&)
            {
            }
        }
    }
    staged.discard();
    return false;
}

std::vector<BoundedStagedImportQueue::Item> BoundedStagedImportQueue::popBatch (int most)
{
    std::vector<Item> taken;
    const std::lock_guard hold (mutex);
    // A negative most takes nothing; with 5 queued and most 3, the 3 oldest leave in order.
    const auto n = std::min ((int) items.size(), std::max (0, most));
    taken.reserve ((std::size_t) n);
    for (int i = 0; i < n; ++i)
    {
        taken.push_back (std::move (*items.front()));
        items.pop_front();
    }
    if (n > 0)
        roomAvailable.notify_all();
    return taken;
}

void BoundedStagedImportQueue::close()
{
    const std::lock_guard hold (mutex);
    closed = true;
    roomAvailable.notify_all();
}

bool BoundedStagedImportQueue::isClosed() const
{
    const std::lock_guard hold (mutex);
    return closed;
}

bool BoundedStagedImportQueue::isEmpty() const
{
    const std::lock_guard hold (mutex);
    return items.empty();
}

bool BoundedStagedImportQueue::isDrained() const
{
    const std::lock_guard hold (mutex);
    return closed && items.empty();
}

int BoundedStagedImportQueue::peakDepth() const
{
    const std::lock_guard hold (mutex);
    return peak;
}

int BoundedStagedImportQueue::cancelAndDrain()
{
    std::deque<std::unique_ptr<Item>> taken;
    {
        const std::lock_guard hold (mutex);
        if (cancelled && items.empty())
            return 0;
        cancelled = true;
        // Swapping the items out under the lock lets the discards below run without holding up
        // other callers; the result counts those whose discard returned true.
        taken.swap (items);
        roomAvailable.notify_all();
    }
    int deleted = 0;
    for (auto& item : taken)
        if (item->staged.discard())
            ++deleted;
    return deleted;
}

} // namespace tarvelo
