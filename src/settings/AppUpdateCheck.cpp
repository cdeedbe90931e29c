/*
 * Builds the query for the update endpoint, sends it through the HTTPS client and turns whatever
 * comes back into one AppUpdateCheckResult. Control runs from UpdateCheckFlows to
 * AppUpdateService, whose reply callback calls interpretUpdateResponse, which picks a failure or
 * hands the body to parseUpdateReply and parseLatestRelease. A result offering a download is
 * accepted only when its build number, links and hash all pass. The flows object then starts the
 * cooldown and forwards the result to the caller's callback. Links are tested again when a result
 * is described and when one is opened.
 */
#include "settings/AppUpdateCheck.h"

#include <cmath>

#include "platform/FolderLauncher.h"
#include "platform/ProgramVersion.h"

namespace tarvelo::update
{

namespace
{
// Percent-encodes byte by byte over the UTF-8 form, so a space becomes %20 and é (bytes C3 A9)
// becomes %C3%A9.
juce::String escapeQueryValue (const juce::String& text)
{
    static const char* hex = "0123456789ABCDEF";
    juce::String out;
    // The loop's pointer refers to this string's storage, so the trimmed copy needs a name that
    // outlives the loop.
    const auto trimmed = text.trim();
    for (const char* p = trimmed.toRawUTF8(); *p != 0; ++p)
    {
        // Where char is signed, bytes from 0x80 up would be negative, and c >> 4 would index
        // before the start of the hex table.
        const auto c = (unsigned char) *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '_' || c == '-' || c == '.' || c == '~' || c == '(' || c == ')';
        if (plain)
            out << (char) c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

// A missing member and a JSON null both read as empty text; a number comes back as its text form.
juce::String memberText (const juce::var& object, const char* name)
{
    const auto value = object.getProperty (name, {});
    return value.isVoid() ? juce::String() : value.toString().trim();
}

bool memberBool (const juce::var& object, const char* name)
{
    const auto value = object.getProperty (name, {});
    // Numbers count as true when non-zero. Text does not count at all, so the string "true" reads
    // as false.
    return value.isBool() ? (bool) value : (value.isInt() || value.isInt64() || value.isDouble()) && (double) value != 0.0;
}

std::int64_t memberInt64 (const juce::var& object, const char* name)
{
    const auto value = object.getProperty (name, {});
    if (value.isDouble())
    {
        // A double outside the int64 range (or not finite) has no int64
        // value: converting it would be undefined. It counts as absent.
        const auto number = (double) value;
        constexpr double limit = 9223372036854775808.0; // 2^63
        // The upper test is strict because 2^63 itself does not fit, while -2^63 does. A fraction
        // is cut toward zero: 12.9 gives 12.
        return std::isfinite (number) && number >= -limit && number < limit ? (std::int64_t) number : 0;
    }
    if (value.isInt() || value.isInt64() || value.isBool())
        return (std::int64_t) static_cast<juce::int64> (value);
    // Build numbers and sizes may also arrive as text; text with no leading digits gives 0, the
    // same as an absent member.
    if (value.isString())
        return value.toString().trim().getLargeIntValue();
    return 0;
}

bool isObject (const juce::var& value)
{
    return value.isObject() && ! value.isArray() && value.getDynamicObject() != nullptr;
}

// Expects a lower-case host without port, brackets or trailing dots, as isSafeUpdateUrl prepares
// it. True means the link is refused.
bool hostIsPrivateOrLocal (const juce::String& host)
{
    // An empty host counts as local, so an authority that yields no host is refused. The colon
    // test covers every IPv6 literal, public ones included.
    if (host.isEmpty() || host == "localhost" || host.endsWith (".localhost") || host == "::1" || host == "0.0.0.0"
        || host.containsChar (':'))
        return true;
    // Refuses all numeric hosts, public or not, including a single number such as 2130706433,
    // which many resolvers read as an IPv4 address.
    if (host.containsOnly ("0123456789.") && host.containsAnyOf ("0123456789"))
        return true;
    if (host.startsWith ("0x") || host.contains (".0x"))
        return true;
    // These are plain text prefixes, so a name whose first label is 10 is refused too.
    for (auto prefix : { "127.", "10.", "169.254.", "192.168." })
        if (host.startsWith (prefix))
            return true;
    // The private 172 block covers second parts 16 to 31. The closing dot keeps "172.16." from
    // matching a host that starts with "172.160.".
    for (int second = 16; second <= 31; ++second)
        if (host.startsWith ("172." + juce::String (second) + "."))
            return true;
    return false;
}
} // namespace

// Fields holding only whitespace count as empty, because the query builder trims them as well.
bool AppUpdateCheckRequest::isValid() const
{
    return product.trim().isNotEmpty() && platform.trim().isNotEmpty() && channel.trim().isNotEmpty()
           && version.trim().isNotEmpty() && buildNumber > 0;
}

// The status is set along with the failure so that code reading only the status is never told of
// an update.
AppUpdateCheckResult AppUpdateCheckResult::failed (UpdateCheckFailure why)
{
    AppUpdateCheckResult result;
    result.failure = why;
    result.status = UpdateCheckStatus::noVisibleRelease;
    return result;
}

juce::String currentAppVersion()
{
    return juce::String (platform::programVersion()).trim();
}

std::int32_t currentBuildNumber()
{
    return platform::programBuildNumber();
}

AppUpdateCheckRequest makeUpdateCheckRequest()
{
    // The values fill the struct by position, so their order must follow the declaration of
    // AppUpdateCheckRequest.
    return { productId, platformName, releaseChannel, currentAppVersion(), currentBuildNumber() };
}

juce::String buildUpdateQueryUrl (const juce::String& baseAddress, const AppUpdateCheckRequest& request)
{
    auto base = baseAddress.trim();
    // Dropping trailing slashes keeps the joined path from starting with a double slash, however
    // the base was written.
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    // Each text value is escaped because a raw & or = inside it would change the parameters; the
    // build number is an integer and needs none.
    return base + "/api/public/app-update?product=" + escapeQueryValue (request.product)
           + "&platform=" + escapeQueryValue (request.platform) + "&channel=" + escapeQueryValue (request.channel)
           + "&version=" + escapeQueryValue (request.version) + "&build_number=" + juce::String (request.buildNumber);
}

// Makes one pass with a counter and no recursion. It does not match bracket kinds; that is left to
// the parser. A closing bracket at depth 0 is ignored, so stray closers cannot push the count
// below zero and hide later nesting.
bool exceedsJsonNesting (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // The flag covers exactly one character after a backslash, so an escaped quote does
            // not end the string and an escaped backslash does not escape the quote after it.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // With a limit of 64, the 64th open level passes and the 65th stops the scan.
            if (++depth > maxDepth)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return false;
}

// Fills the result in place from the reply's "latest" object. Without downloadRequired it always
// returns true, whatever is missing. With it, false means the whole reply must be dropped, and the
// result may by then be partly filled.
bool parseLatestRelease (const juce::var& reply, AppUpdateCheckResult& result, bool downloadRequired,
                         std::int64_t currentBuild)
{
    const auto latest = reply.getProperty ("latest", {});
    if (! isObject (latest))
        return ! downloadRequired;

    result.latestVersion = memberText (latest, "version");
    result.latestBuildNumber = memberInt64 (latest, "build_number");
    result.releasedAt.reset();
    if (const auto released = memberText (latest, "released_at"); released.isNotEmpty())
    {
        const auto parsed = juce::Time::fromISO8601 (released);
        // fromISO8601 gives time zero for text it cannot read, so zero and earlier leave the date
        // unset.
        if (parsed.toMilliseconds() >= 1)
            result.releasedAt = parsed;
    }
    result.fileSizeBytes.reset();
    // Absent and null sizes stay unset, whereas a size that is present but unreadable becomes 0.
    if (const auto size = latest.getProperty ("file_size_bytes", {}); ! size.isVoid() && ! size.isUndefined())
        result.fileSizeBytes = memberInt64 (latest, "file_size_bytes");
    result.downloadUrl = memberText (latest, "download_url");
    result.releaseNotesUrl = memberText (latest, "release_notes_url");
    result.sha256 = memberText (latest, "sha256");

    if (! downloadRequired)
        return true;
    // The offered build must be strictly newer: running 120 and offered 120 fails. Release notes
    // are optional, but a notes link that is present and refused fails the whole offer.
    return currentBuild < result.latestBuildNumber && isSafeUpdateUrl (result.downloadUrl)
           && (result.releaseNotesUrl.isEmpty() || isSafeUpdateUrl (result.releaseNotesUrl))
           && isSha256Hex (result.sha256);
}

// An empty optional means the reply was not understood, which interpretUpdateResponse reports as
// invalidReply.
std::optional<AppUpdateCheckResult> parseUpdateReply (const juce::String& text, std::int64_t currentBuild)
{
    // The parser recurses per level: a deep reply would end the thread's
    // stack before it ended the parse.
    if (exceedsJsonNesting (text))
        return std::nullopt;
    juce::var reply;
    if (! juce::JSON::parse (text, reply).wasOk() || ! isObject (reply))
        return std::nullopt;

    AppUpdateCheckResult result;
    result.reason = memberText (reply, "reason");
    const bool ok = memberBool (reply, "ok");
    if (! ok)
    {
        // A reply with ok false is still an answer when it says no release is visible; any other
        // reason is not.
        if (result.reason != "no_visible_release")
            return std::nullopt;
        result.status = UpdateCheckStatus::noVisibleRelease;
        return result;
    }

    const bool available = memberBool (reply, "update_available");
    const bool minimum = memberBool (reply, "minimum_required");
    // Reason and flag must agree. "up_to_date" together with update_available true matches neither
    // branch and ends as not understood.
    if (result.reason == "up_to_date" && ! available)
    {
        result.status = UpdateCheckStatus::upToDate;
        // The release details are only extra information here, and without downloadRequired the
        // call cannot return false, so its result is ignored.
        parseLatestRelease (reply, result, false, currentBuild);
        return result;
    }
    if ((result.reason == "update_available" || result.reason == "update_required") && available)
    {
        // Either sign is enough to make the update required: the reason "update_required", or
        // minimum_required set beside the reason "update_available".
        result.status = minimum || result.reason == "update_required" ? UpdateCheckStatus::updateRequired
                                                                      : UpdateCheckStatus::updateAvailable;
        if (! parseLatestRelease (reply, result, true, currentBuild))
            return std::nullopt;
        return result;
    }
    return std::nullopt;
}

AppUpdateCheckResult interpretUpdateResponse (platform::HttpsOutcome outcome, int statusCode,
                                              const juce::String& body, std::int64_t currentBuild)
{
    using platform::HttpsOutcome;
    // A 404 body is parsed too, since it can carry a proper "no_visible_release" answer. A 404
    // with any other unreadable body becomes invalidReply, while a 500 becomes rejected.
    if (outcome == HttpsOutcome::completed || (outcome == HttpsOutcome::httpError && statusCode == 404))
    {
        if (auto parsed = parseUpdateReply (body, currentBuild))
            return *parsed;
        return AppUpdateCheckResult::failed (UpdateCheckFailure::invalidReply);
    }
    switch (outcome)
    {
        case HttpsOutcome::unreachable:
        case HttpsOutcome::timedOut:
        case HttpsOutcome::cancelled:
            return AppUpdateCheckResult::failed (UpdateCheckFailure::unavailable);
        case HttpsOutcome::refused:
        case HttpsOutcome::replyFailed:
        case HttpsOutcome::httpError:
            return AppUpdateCheckResult::failed (UpdateCheckFailure::rejected);
        case HttpsOutcome::completed:
            break;
    }
    return AppUpdateCheckResult::failed (UpdateCheckFailure::invalidReply);
}

// Accepts only https links whose host is a name outside the local and numeric forms. The same test
// guards parsing, display and opening.
bool isSafeUpdateUrl (const juce::String& linkText)
{
    const auto link = linkText.trim();
    // Browsers treat a backslash in an https link like a slash, so the host they open could differ
    // from the one read here.
    if (link.isEmpty() || link.containsChar ('\\'))
        return false;
    if (! link.startsWithIgnoreCase ("https://"))
        return false;
    const auto rest = link.substring (8);
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    // Text before an @ is user information, not the host, and could make a link look as if it led
    // elsewhere.
    if (authority.containsChar ('@'))
        return false;

    juce::String host;
    if (authority.startsWithChar ('['))
    {
        // A missing closing bracket gives an empty host, which is then refused.
        const auto close = authority.indexOfChar (1, ']');
        host = close < 0 ? juce::String() : authority.substring (1, close);
    }
    else
    {
        const auto colon = authority.indexOfChar (':');
        host = (colon < 0 ? authority : authority.substring (0, colon)).trim();
    }
    // The host comparisons are case-sensitive and know no trailing dot. An authority of
    // "LOCALHOST.:8443" loses its port, is lowered and stripped to "localhost", and is refused.
    host = host.trim().toLowerCase();
    while (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);
    return ! hostIsPrivateOrLocal (host);
}

bool isSha256Hex (const juce::String& text)
{
    const auto trimmed = text.trim();
    // A SHA-256 value is 256 bits, hence 64 hex digits of four bits each; either case is accepted.
    return trimmed.length() == 64 && trimmed.containsOnly ("0123456789abcdefABCDEF");
}

juce::String updateDisplayName (const AppUpdateCheckResult& result)
{
    return result.latestVersion.isEmpty() ? juce::String ("A Tarvelo update") : "Tarvelo " + result.latestVersion;
}

UpdateCheckPresentation describeUpdateResult (const AppUpdateCheckResult& result)
{
    UpdateCheckPresentation shown;
    // Tested before the status, because a failed result also carries noVisibleRelease and would
    // otherwise read as "No update is available."
    if (result.failure != UpdateCheckFailure::none)
    {
        shown.summary = failureLine;
        return shown;
    }
    switch (result.status)
    {
        case UpdateCheckStatus::upToDate:
            shown.summary = "Tarvelo is up to date.";
            return shown;
        case UpdateCheckStatus::noVisibleRelease:
            shown.summary = "No update is available.";
            return shown;
        case UpdateCheckStatus::updateAvailable:
        case UpdateCheckStatus::updateRequired:
        {
            const bool required = result.status == UpdateCheckStatus::updateRequired;
            shown.summary = updateDisplayName (result) + (required ? " is required." : " is available.");
            shown.detail = required ? "Download the required update from Tarvelo's secure download page."
                                    : "Open the secure download page in your browser.";
            shown.downloadUrl = result.downloadUrl;
            shown.releaseNotesUrl = result.releaseNotesUrl;
            // Tested again because this function takes any result, not just a parsed one. An empty
            // notes link gives false.
            shown.downloadUrlSafe = isSafeUpdateUrl (result.downloadUrl);
            shown.releaseNotesUrlSafe = isSafeUpdateUrl (result.releaseNotesUrl);
            return shown;
        }
    }
    // Reached only by a status value outside the enumerators.
    shown.summary = failureLine;
    return shown;
}

//==============================================================================
AppUpdateService::AppUpdateService (platform::HttpsClient& clientToUse, juce::String base)
    : AppUpdateService (clientToUse, std::move (base), Timeouts {})
{
}

// Trimming here lets startCheck recognise a blank address with a plain isEmpty test.
AppUpdateService::AppUpdateService (platform::HttpsClient& clientToUse, juce::String base, Timeouts timeoutsToUse)
    : client (clientToUse), baseAddress (base.trim()), timeouts (timeoutsToUse)
{
}

AppUpdateService::~AppUpdateService()
{
    // The client is used here through a reference, so it must outlive the service.
    client.cancelAll();
}

void AppUpdateService::startCheck (const AppUpdateCheckRequest& request, ResultCallback onResult)
{
    // Calling an empty std::function throws, so a do-nothing callback stands in and the paths
    // below can call it without a test.
    if (! onResult)
        onResult = [] (const AppUpdateCheckResult&) {};
    // This exit and the next come before cancelAll, so a check that cannot start leaves an earlier
    // one running.
    if (! request.isValid())
    {
        onResult (AppUpdateCheckResult::failed (UpdateCheckFailure::invalidRequest));
        return;
    }
    if (baseAddress.isEmpty())
    {
        onResult (AppUpdateCheckResult::failed (UpdateCheckFailure::unavailable));
        return;
    }
    // Must come before send, or it would cancel the new request as well.
    client.cancelAll();

    platform::HttpsRequest https;
    https.address = buildUpdateQueryUrl (baseAddress, request);
    https.method = "GET";
    https.connectTimeoutMs = timeouts.connectMs;
    https.receiveTimeoutMs = timeouts.receiveMs;
    https.replyCapBytes = replyCapBytes;
    // Copied because the request is only a reference and may be gone when the reply arrives.
    const std::int64_t build = request.buildNumber;
    client.send (std::move (https), [onResult = std::move (onResult), build] (const platform::HttpsReply& reply)
    {
        onResult (interpretUpdateResponse (reply.outcome, reply.statusCode, reply.body, build));
    });
}

//==============================================================================
UpdateCheckFlows::UpdateCheckFlows (AppUpdateService* serviceToUse, Callbacks callbacksToUse)
    : service (serviceToUse), callbacks (std::move (callbacksToUse))
{
}

// Clearing the shared flag tells reply callbacks still held elsewhere that this object must not be
// touched.
UpdateCheckFlows::~UpdateCheckFlows()
{
    *alive = false;
}

std::int64_t UpdateCheckFlows::now() const
{
    return callbacks.nowMs ? callbacks.nowMs() : juce::Time::currentTimeMillis();
}

// The cooldown is not tested here; a caller that honours it asks secondsUntilCheckAllowed first.
void UpdateCheckFlows::checkForUpdates (AppUpdateService::ResultCallback pageCallback)
{
    if (service == nullptr)
    {
        deliverUpdateResult (AppUpdateCheckResult::failed (UpdateCheckFailure::unavailable), pageCallback);
        return;
    }
    service->startCheck (makeUpdateCheckRequest(),
                         [this, alive = std::weak_ptr<bool> (alive), pageCallback] (const AppUpdateCheckResult& result)
    {
        // The callback holds the flag weakly and tests it before using this, so a reply arriving
        // after destruction is dropped.
        if (const auto stillAlive = alive.lock(); stillAlive != nullptr && *stillAlive)
            deliverUpdateResult (result, pageCallback);
    });
}

void UpdateCheckFlows::deliverUpdateResult (const AppUpdateCheckResult& result,
                                            const AppUpdateService::ResultCallback& pageCallback)
{
    if (result.failure != UpdateCheckFailure::unavailable)
    {
        // Recorded before the callback runs, so a page that asks for the remaining time inside it
        // already gets the full cooldown. Only unavailable leaves the previous time standing.
        lastUpdateCheckMs = now();
        updateCheckDone = true;
    }
    if (pageCallback)
        pageCallback (result);
}

int UpdateCheckFlows::cooldownSecondsAt (bool checkDone, std::int64_t lastCheckMs, std::int64_t nowMs)
{
    // A separate flag marks that a check took place, so a last time of 0 is not mistaken for one.
    if (! checkDone)
        return 0;
    const auto elapsed = nowMs - lastCheckMs;
    // Without the negative test, a clock set back by a minute would ask for a 72-second wait.
    if (elapsed < 0 || elapsed >= cooldownMs)
        return 0;
    // Adding 999 rounds up: 11500 ms elapsed leaves 500, and 1499 / 1000 gives 1; 1000 ms elapsed
    // gives 11.
    return (int) ((cooldownMs - elapsed + 999) / 1000);
}

int UpdateCheckFlows::secondsUntilCheckAllowed() const
{
    return cooldownSecondsAt (updateCheckDone, lastUpdateCheckMs, now());
}

void UpdateCheckFlows::openUpdatePage (const juce::String& link)
{
    const auto show = [this] (const juce::String& text)
    {
        if (callbacks.showStatus)
            callbacks.showStatus (text);
    };
    const auto trimmed = link.trim();
    // The link comes from the caller, so it is tested here whatever was decided when it was shown.
    if (! isSafeUpdateUrl (trimmed))
    {
        show (unsafeLinkText);
        return;
    }
    const bool opened = callbacks.openInBrowser ? callbacks.openInBrowser (trimmed)
                                                : platform::openLinkInBrowser (trimmed);
    show (opened ? openedText : openFailedText);
}

} // namespace tarvelo::update
