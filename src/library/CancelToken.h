#pragma once

#include <atomic>
#include <memory>

namespace tarvelo
{

// The cancellation flag shared by whoever asks for an operation and the
// threads doing it. Copies share one flag, so a worker that outlives the
// dialog that started it still holds a valid token. Cancelling wakes
// nobody: code that waits re-checks the flag when it wakes. Any thread.
class CancelToken final
{
public:
    CancelToken() = default;
    // Shares an existing flag (an owner that keeps its own atomic).
    explicit CancelToken (std::shared_ptr<std::atomic<bool>> sharedFlag) : flag (std::move (sharedFlag))
    {
        if (flag == nullptr)
            flag = std::make_shared<std::atomic<bool>> (false);
    }

    void cancel() const noexcept { flag->store (true); }
    bool isCancelled() const noexcept { return flag->load(); }
    const std::shared_ptr<std::atomic<bool>>& sharedFlag() const noexcept { return flag; }

private:
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>> (false);
};

} // namespace tarvelo
