#pragma once

#include "platform/HttpsClient.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarvelo::update
{

// Why a check produced no answer.
enum class UpdateCheckFailure
{
    none = 0,
    invalidRequest = 1,
    unavailable = 2,  // no check could run, or the endpoint was not reached
    rejected = 3,     // the endpoint was reached but refused or failed
    invalidReply = 4  // the reply could not be understood
};

// What an understood reply says.
enum class UpdateCheckStatus
{
    upToDate = 0,
    updateAvailable = 1,
    updateRequired = 2,
    noVisibleRelease = 3
};

struct AppUpdateCheckRequest
{
    juce::String product;
    juce::String platform;
    juce::String channel;
    juce::String version;
    std::int32_t buildNumber = 0;

    bool isValid() const;
};

struct AppUpdateCheckResult
{
    UpdateCheckFailure failure = UpdateCheckFailure::none;
    UpdateCheckStatus status = UpdateCheckStatus::noVisibleRelease; // noVisibleRelease with any failure
    juce::String reason;
    juce::String latestVersion;
    std::int64_t latestBuildNumber = 0;
    std::optional<juce::Time> releasedAt;
    juce::String downloadUrl;
    juce::String releaseNotesUrl;
    juce::String sha256;
    std::optional<std::int64_t> fileSizeBytes;

    static AppUpdateCheckResult failed (UpdateCheckFailure why);
};

// What the About page shows for a result.
struct UpdateCheckPresentation
{
    juce::String summary;
    juce::String detail;
    juce::String downloadUrl;
    juce::String releaseNotesUrl;
    bool downloadUrlSafe = false;
    bool releaseNotesUrlSafe = false;
};

inline constexpr const char* productId = "tarvelo";
inline constexpr const char* platformName = "linux";
inline constexpr const char* releaseChannel = "stable";
inline constexpr const char* failureLine = "Could not check for updates. Try again later.";
// A reply nested deeper than this is refused before it is parsed: the
// framework's JSON parser recurses once per level.
inline constexpr int maxReplyNesting = 64;
inline constexpr std::int64_t replyCapBytes = 65536;
inline constexpr int defaultTimeoutMs = 8000;

juce::String currentAppVersion();
std::int32_t currentBuildNumber();
// {"tarvelo", "linux", "stable", this version, this build number}.
AppUpdateCheckRequest makeUpdateCheckRequest();
// The update endpoint's base address, set when the program is built
// (TARVELO_UPDATE_ENDPOINT); empty when none was configured, and then every
// check ends as unavailable.
juce::String configuredEndpointBase();

juce::String buildUpdateQueryUrl (const juce::String& baseAddress, const AppUpdateCheckRequest& request);
// True when the text opens more than `maxDepth` arrays or objects inside
// one another (brackets inside strings do not count).
bool exceedsJsonNesting (const juce::String& text, int maxDepth = maxReplyNesting);
std::optional<AppUpdateCheckResult> parseUpdateReply (const juce::String& text, std::int64_t currentBuild);
bool parseLatestRelease (const juce::var& reply, AppUpdateCheckResult& result, bool downloadRequired,
                         std::int64_t currentBuild);
AppUpdateCheckResult interpretUpdateResponse (platform::HttpsOutcome outcome, int statusCode,
                                              const juce::String& body, std::int64_t currentBuild);
bool isSafeUpdateUrl (const juce::String& link);
bool isSha256Hex (const juce::String& text);
juce::String updateDisplayName (const AppUpdateCheckResult& result);
UpdateCheckPresentation describeUpdateResult (const AppUpdateCheckResult& result);

// Sends the update check's one request through the HTTPS client and turns
// the reply into a result. Owned by the main component, beside the client it
// borrows; message thread. Destruction cancels whatever is pending.
class AppUpdateService final
{
public:
    using ResultCallback = std::function<void (const AppUpdateCheckResult&)>;

    struct Timeouts
    {
        int connectMs = defaultTimeoutMs;
        int receiveMs = defaultTimeoutMs;
    };

    AppUpdateService (platform::HttpsClient& client, juce::String baseAddress);
    AppUpdateService (platform::HttpsClient& client, juce::String baseAddress, Timeouts timeouts);
    ~AppUpdateService();
    AppUpdateService (const AppUpdateService&) = delete;
    AppUpdateService& operator= (const AppUpdateService&) = delete;

    // Calls `onResult` exactly once on the message thread, unless a later
    // check or the service's end cancels this one first. An invalid request,
    // or no endpoint configured, answers before returning.
    void startCheck (const AppUpdateCheckRequest& request, ResultCallback onResult);

private:
    platform::HttpsClient& client;
    const juce::String baseAddress;
    const Timeouts timeouts;
};

// The main controller's side of the About page (its update bundle): starts
// checks, keeps the 12-second cooldown after every check that reached the
// endpoint, and opens update links, only safe ones and never through a
// shell. Message thread.
class UpdateCheckFlows final
{
public:
    static constexpr std::int64_t cooldownMs = 12000;
    static constexpr const char* unsafeLinkText = "Tarvelo rejected an unsafe update link.";
    static constexpr const char* openedText = "Update page opened in your browser.";
    static constexpr const char* openFailedText = "Tarvelo couldn't open the update page.";

    struct Callbacks
    {
        // The status bar, remembered as the current status.
        std::function<void (const juce::String&)> showStatus;
        // Wall-clock milliseconds; the system clock when empty.
        std::function<std::int64_t()> nowMs;
        // Opens a link in the browser; xdg-open with the link as its one
        // argument when empty.
        std::function<bool (const juce::String&)> openInBrowser;
    };

    // `service` may be null: every check then answers unavailable.
    UpdateCheckFlows (AppUpdateService* service, Callbacks callbacks);
    ~UpdateCheckFlows();

    void checkForUpdates (AppUpdateService::ResultCallback pageCallback);
    // Starts the cooldown unless the check could not run, then hands the
    // result to the page.
    void deliverUpdateResult (const AppUpdateCheckResult& result, const AppUpdateService::ResultCallback& pageCallback);
    int secondsUntilCheckAllowed() const;
    void openUpdatePage (const juce::String& link);

    // Whole seconds left of the cooldown (rounded up): 12 right after a
    // check, 1 in its last second, 0 from 12 s on and whenever the clock now
    // reads earlier than the check's time.
    static int cooldownSecondsAt (bool checkDone, std::int64_t lastCheckMs, std::int64_t nowMs);

private:
    std::int64_t now() const;

    AppUpdateService* service;
    Callbacks callbacks;
    std::int64_t lastUpdateCheckMs = 0;
    bool updateCheckDone = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace tarvelo::update
