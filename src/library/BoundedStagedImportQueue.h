#pragma once

#include "library/CancelToken.h"
#include "library/StagedImport.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo
{

// The bounded hand-over of staged imports from a staging worker to the
// message thread: the worker pushes each staged import with its input index
// and waits (in 10 ms steps, so that it notices its token) while the queue
// is full; the message thread takes a few per turn and never waits. A
// refused push, and every item left when the queue is cancelled, has its
// staged copy discarded, so nothing staged outlives the workflow. Shared by
// the worker and the message thread for one import workflow.
class BoundedStagedImportQueue final
{
public:
    struct Item
    {
        int index = 0;
        StagedImport staged;
    };

    explicit BoundedStagedImportQueue (int capacity);

    // Producer; may wait while the queue is full. False when the queue or
    // the token is cancelled (the staged import is then discarded).
    bool push (int index, StagedImport&& staged, const CancelToken& cancel);
    // Consumer; never waits. Up to `most` items in push order.
    std::vector<Item> popBatch (int most);
    // The producer says no more items will come.
    void close();
    bool isClosed() const;
    bool isEmpty() const;
    // Closed and empty, read under one lock: the one test that a run's
    // consumer has seen every item (an item pushed between two separate
    // reads of "empty" and "closed" would otherwise be missed).
    bool isDrained() const;
    int peakDepth() const;
    int getCapacity() const noexcept { return capacity; }
    // Refuses every later push and discards what is queued; the number of
    // staged imports whose files were deleted.
    int cancelAndDrain();

private:
    const int capacity;
    mutable std::mutex mutex;
    std::condition_variable roomAvailable;
    std::deque<std::unique_ptr<Item>> items;
    bool closed = false;
    bool cancelled = false;
    int peak = 0;
};

} // namespace tarvelo
