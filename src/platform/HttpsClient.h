#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvelo::platform
{

// How one HTTPS request ended.
enum class HttpsOutcome
{
    completed = 0,   // a 2xx reply, read whole
    httpError = 1,   // a reply with another status (3xx included: redirects are not followed)
    refused = 2,     // not an https address, the secure connection failed, another send error
    replyFailed = 3, // the reply could not be read whole, or was longer than the cap
    unreachable = 4, // could not be set up, host not found, connection failed
    timedOut = 5,    // a time-out ran out
    cancelled = 6    // cancelled while it ran
};

const char* httpsOutcomeName (HttpsOutcome outcome) noexcept;

struct HttpsRequest
{
    juce::String address;
    juce::String method = "GET";
    juce::String body;
    std::vector<std::pair<juce::String, juce::String>> headers;
    // Resolving, connecting, the secure handshake and sending.
    int connectTimeoutMs = 8000;
    // Waiting for and reading the reply once the request went out.
    int receiveTimeoutMs = 8000;
    // A reply body longer than this is a failure (replyFailed), counted
    // while it arrives: nothing beyond the cap is kept.
    std::int64_t replyCapBytes = 65536;
};

struct HttpsReply
{
    HttpsOutcome outcome = HttpsOutcome::unreachable;
    int statusCode = 0; // 0 without a reply
    juce::String body;
};

// The program's HTTPS client, over libcurl: https only, certificates and
// host names verified, redirects never followed, and the reply size capped
// while it is received. Requests run one at a time on the worker thread
// "Tarvelo HTTPS"; each completion is posted to the message thread. A
// request cancelled (cancelAll) before its completion runs is never
// completed. Owned by the main component; send and cancelAll on the message
// thread. The destructor cancels everything and joins the worker.
class HttpsClient final
{
public:
    static constexpr const char* threadName = "Tarvelo HTTPS";

    struct Options
    {
        // Certificate authorities to trust instead of the system's (tests).
        juce::File caFile;
    };

    using Completion = std::function<void (const HttpsReply&)>;

    HttpsClient();
    explicit HttpsClient (Options options);
    ~HttpsClient();
    HttpsClient (const HttpsClient&) = delete;
    HttpsClient& operator= (const HttpsClient&) = delete;

    void send (HttpsRequest request, Completion completion);
    // Marks every request not yet completed as cancelled: a running one is
    // aborted, queued ones never start, and no completion of theirs runs.
    void cancelAll();

    // The request itself, on the calling thread (the worker's step; tests).
    // `cancelled` is read while it runs.
    static HttpsReply perform (const HttpsRequest& request, const Options& options,
                               const std::atomic<bool>& cancelled);

private:
    struct Pending
    {
        HttpsRequest request;
        Completion completion;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    class Worker;

    const Options options;
    // Cleared by the destructor, read by posted completions.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::mutex queueLock;
    std::deque<Pending> queue;                          // guarded by queueLock
    std::vector<std::shared_ptr<std::atomic<bool>>> inFlight; // guarded by queueLock
    std::unique_ptr<Worker> worker;
};

} // namespace tarvelo::platform
