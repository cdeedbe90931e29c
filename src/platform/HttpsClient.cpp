/*
 * Sends HTTPS requests through a libcurl loaded at run time. send queues a request with its own
 * cancel flag and wakes the worker, which takes the oldest one, runs perform outside the lock and
 * posts the reply to the message thread. perform checks the request, sets up a fresh libcurl
 * handle, and lets receiveBody and watchProgress collect the body and stop the transfer through
 * one Transfer. The queue entry, the in-flight list and the posted completion share the cancel
 * flag, so cancelAll reaches a request until its completion runs.
 */
#include "platform/HttpsClient.h"

#include "platform/LibrarySymbol.h"
#include "platform/ProgramVersion.h"
#include "platform/ThreadNames.h"

#include <curl/curl.h>
#include <juce_events/juce_events.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>

namespace tarvelo::platform
{

namespace
{
// libcurl and the thirty-odd libraries it brings (TLS, Kerberos, LDAP, SSH,
// IDN) are opened at the first request rather than when the process starts:
// most runs never send one, and loading them cost every process start
// about 10 ms of a core here. Opened and initialised once, on the HTTPS
// worker; without the library every request ends unreachable.
struct CurlLibrary
{
    // decltype takes the types from curl's header without needing the symbols at link time. The
    // pointers may be called only when ok is true.
    decltype (&::curl_global_init) globalInit = nullptr;
    decltype (&::curl_easy_init) easyInit = nullptr;
    decltype (&::curl_easy_setopt) setopt = nullptr;
    decltype (&::curl_easy_perform) perform = nullptr;
    decltype (&::curl_easy_getinfo) getinfo = nullptr;
    decltype (&::curl_easy_cleanup) cleanup = nullptr;
    decltype (&::curl_slist_append) slistAppend = nullptr;
    decltype (&::curl_slist_free_all) slistFreeAll = nullptr;
    bool ok = false;
};

const CurlLibrary& curlLibrary()
{
    // The first caller opens the library and later ones get the same result, a failed load
    // included: it is not tried again.
    static const CurlLibrary opened = [] {
        CurlLibrary library;
        void* handle = dlopen ("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return library;
        const auto load = [handle] (auto& function, const char* name) { return lookUpSymbol (handle, function, name); };
        // The chain stops at the first symbol that is not found and leaves ok false, so perform
        // does not use a partly filled table.
        library.ok = load (library.globalInit, "curl_global_init") && load (library.easyInit, "curl_easy_init")
                     && load (library.setopt, "curl_easy_setopt") && load (library.perform, "curl_easy_perform")
                     && load (library.getinfo, "curl_easy_getinfo") && load (library.cleanup, "curl_easy_cleanup")
                     && load (library.slistAppend, "curl_slist_append")
                     && load (library.slistFreeAll, "curl_slist_free_all");
        if (library.ok)
            library.globalInit (CURL_GLOBAL_DEFAULT); // a failure shows as easyInit's null
        return library;
    }();
    return opened;
}

// The state of one transfer, living on perform's stack. libcurl calls both callbacks on the thread
// inside perform, so only the cancel flag, which other threads set, has to be atomic.
struct Transfer
{
    std::string body;
    std::int64_t cap = 0;
    bool overCap = false;
    const std::atomic<bool>* cancelled = nullptr;
    // The receive time-out: the time since the secure connection was made,
    // or since reply bytes last arrived, may not pass this.
    CURL* curl = nullptr;
    double receiveTimeoutMs = 0;
    // Negative until the first progress call after the secure connection was made; from then on
    // the time of the last sign of life.
    double quietSinceMs = -1;
    curl_off_t receivedSoFar = 0;
    bool receiveTimedOut = false;
};

size_t receiveBody (char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const auto bytes = size * count;
    // Checked before appending, so the body never outgrows the cap. With a cap of 65536 and 60000
    // bytes held, a chunk of 6000 is dropped whole and ends the transfer, while one of 5536 still
    // fits.
    if ((std::int64_t) (transfer.body.size() + bytes) > transfer.cap)
    {
        transfer.overCap = true;
        return 0; // libcurl ends the transfer with a write error
    }
    transfer.body.append (data, bytes);
    return bytes;
}

// Called by libcurl again and again during a transfer, also while no bytes arrive. A return value
// other than 0 aborts the transfer.
int watchProgress (void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*> (user);
    if (transfer.cancelled != nullptr && transfer.cancelled->load())
        return 1;
    curl_off_t secureAt = 0;
    if (curlLibrary().getinfo (transfer.curl, CURLINFO_APPCONNECT_TIME_T, &secureAt) != CURLE_OK || secureAt <= 0)
        return 0; // still connecting: the connect time-out's part
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Starts the quiet time, or restarts it when the byte count grew. With a time-out of 8000 ms
    // and the last bytes noticed at 3000 ms, the transfer is stopped at the first call after 11000
    // ms.
    if (transfer.quietSinceMs < 0 || received > transfer.receivedSoFar)
    {
        transfer.quietSinceMs = now;
        transfer.receivedSoFar = received;
        return 0;
    }
    if (now - transfer.quietSinceMs > transfer.receiveTimeoutMs)
    {
        transfer.receiveTimedOut = true;
        return 1;
    }
    return 0;
}

// A line break inside an address, a method or a header would let one value run on into further
// lines of the request.
bool holdsLineBreak (const juce::String& text)
{
    return text.containsChar ('\r') || text.containsChar ('\n') || text.containsChar (0);
}

// Only for codes whose cause perform has not already settled: its own aborts are recognised by
// their flags beforehand, as an abort by callback would land in the default case.
HttpsOutcome classify (CURLcode code)
{
    switch (code)
    {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpsOutcome::timedOut;
        case CURLE_FAILED_INIT:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OUT_OF_MEMORY:
            return HttpsOutcome::unreachable;
        case CURLE_WRITE_ERROR:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpsOutcome::replyFailed;
        default:
            // Unsupported protocol, every certificate and handshake error,
            // send errors and whatever else stopped the request going out.
            return HttpsOutcome::refused;
    }
}

} // namespace

// The switch has no default, so a compiler can warn when an enumerator is added without a name;
// "unknown" is left for values outside the enum.
const char* httpsOutcomeName (HttpsOutcome outcome) noexcept
{
    switch (outcome)
    {
        case HttpsOutcome::completed: return "completed";
        case HttpsOutcome::httpError: return "httpError";
        case HttpsOutcome::refused: return "refused";
        case HttpsOutcome::replyFailed: return "replyFailed";
        case HttpsOutcome::unreachable: return "unreachable";
        case HttpsOutcome::timedOut: return "timedOut";
        case HttpsOutcome::cancelled: return "cancelled";
    }
    return "unknown";
}

HttpsReply HttpsClient::perform (const HttpsRequest& request, const Options& options,
                                 const std::atomic<bool>& cancelled)
{
    HttpsReply reply;
    const auto address = request.address.trim();
    if (! address.startsWithIgnoreCase ("https://") || holdsLineBreak (address) || holdsLineBreak (request.method))
    {
        reply.outcome = HttpsOutcome::refused;
        return reply;
    }
    for (const auto& [name, value] : request.headers)
        if (name.isEmpty() || name.containsChar (':') || holdsLineBreak (name) || holdsLineBreak (value))
        {
            reply.outcome = HttpsOutcome::refused;
            return reply;
        }

    const auto& api = curlLibrary();
    CURL* curl = api.ok ? api.easyInit() : nullptr;
    if (curl == nullptr)
        return reply; // unreachable: could not be set up

    Transfer transfer;
    // A negative cap becomes 0, which accepts only an empty body.
    transfer.cap = juce::jmax<std::int64_t> (0, request.replyCapBytes);
    transfer.cancelled = &cancelled;
    transfer.curl = curl;
    transfer.receiveTimeoutMs = juce::jmax (1, request.receiveTimeoutMs);

    const auto url = address.toStdString();
    const auto method = request.method.trim().toUpperCase().toStdString();
    const auto body = request.body.toStdString();
    const auto userAgent = std::string ("Tarvelo/") + programVersion();
    const auto caFile = options.caFile.getFullPathName().toStdString();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = api.slistAppend (headers, (name.trim() + ": " + value.trim()).toRawUTF8());

    // The receive time-out is watched between reply bytes (watchProgress);
    // this bounds a reply that trickles in, byte by byte, for ever.
    const long connectMs = juce::jmax (1, request.connectTimeoutMs);
    // With the default 8000 ms for each, the whole transfer may take 8000 + 2 * 8000 = 24000 ms.
    // The lower bound of 1 matters because libcurl reads 0 as its own default or as no limit.
    const long totalMs = connectMs + 2L * juce::jmax (1, request.receiveTimeoutMs);

    // setopt is variadic and reads its argument by the option's type, so numbers must be passed as
    // exactly long or curl_off_t; a plain int would be misread.
    api.setopt (curl, CURLOPT_URL, url.c_str());
    api.setopt (curl, CURLOPT_PROTOCOLS_STR, "https");
    api.setopt (curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.setopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
    api.setopt (curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.setopt (curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.caFile != juce::File())
        api.setopt (curl, CURLOPT_CAINFO, caFile.c_str());
    // Keeps libcurl from using signals for its time-outs, which does not suit a process with
    // several threads.
    api.setopt (curl, CURLOPT_NOSIGNAL, 1L);
    api.setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    api.setopt (curl, CURLOPT_TIMEOUT_MS, totalMs);
    // Ends a reply early when its declared length is over the cap; receiveBody catches those that
    // declare none.
    api.setopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) transfer.cap);
    api.setopt (curl, CURLOPT_USERAGENT, userAgent.c_str());
    api.setopt (curl, CURLOPT_WRITEFUNCTION, receiveBody);
    api.setopt (curl, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without them neither a cancel nor the receive time-out
    // would take effect.
    api.setopt (curl, CURLOPT_NOPROGRESS, 0L);
    api.setopt (curl, CURLOPT_XFERINFOFUNCTION, watchProgress);
    api.setopt (curl, CURLOPT_XFERINFODATA, &transfer);
    if (headers != nullptr)
        api.setopt (curl, CURLOPT_HTTPHEADER, headers);
    // This replaces only the verb; the body options below are what attach data.
    if (method != "GET" && ! method.empty())
        api.setopt (curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (! body.empty())
    {
        api.setopt (curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.size());
        // libcurl does not copy this data, so body has to live until the transfer has ended.
        api.setopt (curl, CURLOPT_POSTFIELDS, body.c_str());
    }

    const auto code = api.perform (curl);
    long status = 0;
    // The status is read while the handle still exists, and the header list, which libcurl does
    // not copy, is freed only after the handle.
    api.getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
    api.cleanup (curl);
    api.slistFreeAll (headers);

    // A cancel comes first, even when the transfer finished in the meantime. It and the receive
    // time-out abort with the same libcurl code, so the flags tell them apart.
    if (cancelled.load())
    {
        reply.outcome = HttpsOutcome::cancelled;
        return reply;
    }
    if (transfer.receiveTimedOut)
    {
        reply.outcome = HttpsOutcome::timedOut;
        return reply;
    }
    if (transfer.overCap)
    {
        reply.outcome = HttpsOutcome::replyFailed;
        return reply;
    }
    if (code != CURLE_OK)
    {
        reply.outcome = classify (code);
        return reply;
    }
    // Reached only by a transfer that ended well, so every failure above leaves the status code at
    // 0 and the body empty.
    reply.statusCode = (int) status;
    reply.body = juce::String::fromUTF8 (transfer.body.data(), (int) transfer.body.size());
    // 204 is completed, 301 and 404 are httpError; the body is handed over in both cases.
    reply.outcome = status >= 200 && status <= 299 ? HttpsOutcome::completed : HttpsOutcome::httpError;
    return reply;
}

//==============================================================================
class HttpsClient::Worker final : public juce::Thread
{
public:
    explicit Worker (HttpsClient& ownerToUse) : juce::Thread (HttpsClient::threadName), owner (ownerToUse) {}

    void wake() { wakeUp.signal(); }

    void run() override
    {
        setCurrentThreadOsName (HttpsClient::threadName);
        while (! threadShouldExit())
        {
            Pending next;
            bool have = false;
            {
                // Held only while taking an entry, so send and cancelAll do not wait for a running
                // request.
                const std::lock_guard<std::mutex> hold (owner.queueLock);
                if (! owner.queue.empty())
                {
                    next = std::move (owner.queue.front());
                    owner.queue.pop_front();
                    have = true;
                }
            }
            if (! have)
            {
                // The event stays signalled until a wait consumes it, so a send between the queue
                // check and this line is not missed.
                wakeUp.wait (-1);
                continue;
            }
            if (next.cancelled->load())
                continue;
            auto reply = perform (next.request, owner.options, *next.cancelled);
            // Captures shared flags instead of the client, which may be gone when this runs. The
            // flags are tested on the message thread, where cancelAll is called too, so no cancel
            // can slip in between test and completion.
            juce::MessageManager::callAsync ([alive = owner.alive, cancelled = next.cancelled,
                                              completion = std::move (next.completion), reply = std::move (reply)]
            {
                if (alive->load() && ! cancelled->load() && completion)
                    completion (reply);
            });
        }
    }

private:
    HttpsClient& owner;
    juce::WaitableEvent wakeUp;
};

HttpsClient::HttpsClient() : HttpsClient (Options {}) {}

HttpsClient::HttpsClient (Options optionsToUse) : options (std::move (optionsToUse))
{
    // Started in the body, once the queue, its lock and the options the thread uses exist.
    worker = std::make_unique<Worker> (*this);
    worker->startThread();
}

HttpsClient::~HttpsClient()
{
    // First of all, so that completions already posted do nothing once the client is gone.
    alive->store (false);
    cancelAll();
    worker->signalThreadShouldExit();
    // An idle worker waits on its own event without a time limit and would not notice the exit
    // flag alone.
    worker->wake();
    // No time limit: a running request sees its cancel flag at libcurl's
    // next progress call and ends.
    worker->stopThread (-1);
}

void HttpsClient::send (HttpsRequest request, Completion completion)
{
    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    {
        const std::lock_guard<std::mutex> hold (queueLock);
        // A flag held by this list alone belongs to a request that is done: neither the queue, the
        // worker nor a posted completion has it any more. Pruning here keeps the list from growing
        // with every send.
        inFlight.erase (std::remove_if (inFlight.begin(), inFlight.end(),
                                        [] (const auto& flag) { return flag.use_count() == 1; }),
                        inFlight.end());
        inFlight.push_back (cancelled);
        queue.push_back ({ std::move (request), std::move (completion), std::move (cancelled) });
    }
    worker->wake();
}

void HttpsClient::cancelAll()
{
    const std::lock_guard<std::mutex> hold (queueLock);
    // Reaches the running request and posted completions through their shared flags; they keep
    // those alive after the list is cleared.
    for (auto& flag : inFlight)
        flag->store (true);
    inFlight.clear();
    queue.clear();
}

} // namespace tarvelo::platform
