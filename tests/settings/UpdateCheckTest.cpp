// The update check: its pure rules as tables, and the whole request through
// the HTTPS client against a local HTTPS server (python3, with a throwaway
// self-signed certificate made here with openssl), and links opened through
// a stub "xdg-open" that records its arguments.
#include "settings/AppUpdateCheck.h"
#include "settings/views/AboutPage.h"

#include "support/ChildProcess.h"
#include "support/RecordingXdgOpen.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarvelo;
using namespace tarvelo::update;
using platform::HttpsOutcome;

namespace
{
//==============================================================================
// Rules

TEST (UpdateCheckRulesTest, LinkSafetyTable)
{
    // One link and the answer expected from isSafeUpdateUrl, which decides whether the link may be
    // offered or opened.
    struct Case
    {
        const char* link;
        bool safe;
    };
    const Case cases[] = {
        { "https://downloads.example.com/tarvelo/1.4.0", true },
        { "  HTTPS://Example.COM.  ", true },
        { "https://example.com:8443/x?y#z", true },
        { "https://example.com/a\"b$(touch x)`id`", true }, // odd but only ever one argv element
        { "https://10example.com/", true },
        { "https://172.32.0.1.example.com/", true },
        { "", false },
        { "   ", false },
        { "http://example.com/", false },
        { "ftp://example.com/", false },
        { "https://example.com\\evil", false },
        { "https://user@example.com/", false },
        { "https://example.com@evil.com/", false },
        { "https://localhost/", false },
        { "https://LOCALHOST./", false },
        { "https://a.localhost/", false },
        { "https://[::1]/", false },
        { "https://[2001:db8::1]/", false },
        { "https://[/", false },
        { "https://0.0.0.0/", false },
        { "https://8.8.8.8/", false },
        { "https://2130706433/", false },
        { "https://0x7f000001/", false },
        { "https://a.0x7f/", false },
        { "https://127.example/", false },
        { "https://10.1.2.3.nip.io/", false },
        { "https://169.254.1.1.example/", false },
        { "https://192.168.example/", false },
        { "https://172.16.x/", false },
        { "https://172.31.x/", false },
        { "https:///path", false },
        { "https://:443/", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSafeUpdateUrl (c.link), c.safe) << c.link;
}

// Covers the two text rules at either end of a check: the digest accepted from a reply, and the
// address a request is sent to.
TEST (UpdateCheckRulesTest, Sha256AndQueryAddress)
{
    // 21 times "aB3" is 63 characters and the "f" makes 64, the exact length of a SHA-256 in hex.
    // The mixed case shows that both cases are accepted.
    const juce::String hex64 = juce::String::repeatedString ("aB3", 21) + "f";
    EXPECT_TRUE (isSha256Hex (hex64));
    // Surrounding white space is ignored and doesn't count towards the length.
    EXPECT_TRUE (isSha256Hex ("  " + hex64 + "\n"));
    // Each of the next three breaks one rule: 63 characters, 65 characters, and 64 characters with
    // a "g" that isn't a hex digit.
    EXPECT_FALSE (isSha256Hex (hex64.dropLastCharacters (1)));
    EXPECT_FALSE (isSha256Hex (hex64 + "0"));
    EXPECT_FALSE (isSha256Hex (hex64.dropLastCharacters (1) + "g"));

    // Blanks around the base and all its trailing slashes go before the path is added, so no
    // double slash appears. Version 1.3.2 and build 23 come from makeUpdateCheckRequest; when they
    // change, this text and the request line expected in the server test must change with them.
    EXPECT_EQ (buildUpdateQueryUrl (" https://u.example.com/// ", makeUpdateCheckRequest()),
               "https://u.example.com/api/public/app-update?product=tarvelo&platform=linux&channel=stable"
               "&version=1.3.2&build_number=23");
    // The version is trimmed first and then percent-encoded: the inner space becomes %20 and not a
    // plus, & and = can't start a new parameter, and the accented letter is encoded as its two
    // UTF-8 bytes. fromUTF8 is needed because a juce::String built from a plain char pointer
    // expects ASCII.
    EXPECT_EQ (buildUpdateQueryUrl ("https://u.example.com", { "tarvelo", "linux", "stable", juce::String::fromUTF8 (" 1.3 beta&x=\xc3\xa9 "), 7 }),
               "https://u.example.com/api/public/app-update?product=tarvelo&platform=linux&channel=stable"
               "&version=1.3%20beta%26x%3D%C3%A9&build_number=7");
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments. A build number of 0 makes the request invalid.
    EXPECT_FALSE ((AppUpdateCheckRequest { "tarvelo", "linux", "stable", "1.3.2", 0 }).isValid());
    // A field holding nothing but blanks counts as missing.
    EXPECT_FALSE ((AppUpdateCheckRequest { "tarvelo", " ", "stable", "1.3.2", 23 }).isValid());
}

// juce::JSON parses nested values by recursion, so very deep text would cost stack in step with
// its depth. The scan measures the deepest level reached, not the number of brackets: fifty
// siblings of depth 40 open 2000 brackets and still pass.
TEST (UpdateCheckRulesTest, NestingScanCountsOnlyOutsideStrings)
{
    const auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };
    // 64 levels is the deepest text allowed and 65 the first refused.
    EXPECT_FALSE (exceedsJsonNesting (nested (64)));
    EXPECT_TRUE (exceedsJsonNesting (nested (65)));
    // The real depth is 1. The 400 brackets lie within a string value, and the escaped quote after
    // them doesn't end that string.
    EXPECT_FALSE (exceedsJsonNesting ("{\"a\":\"" + juce::String::repeatedString ("[{", 200) + "\\\"[[\"}"));
    // Brackets count as they open, so text that never closes them is refused too.
    EXPECT_TRUE (exceedsJsonNesting (juce::String::repeatedString ("[", 65536)));
    // Siblings do not add up.
    EXPECT_FALSE (exceedsJsonNesting (juce::String::repeatedString (nested (40) + ",", 50)));
}

// Builds the reply for an available version 1.4.0. The build number goes in without quotes, so
// callers can pass JSON numbers such as 1e300 or 24.0. Nothing is escaped, so the arguments must
// not contain quotes or backslashes. The release notes link is always empty, which later tests
// rely on when they expect no release notes link or button.
juce::String updateAvailableReply (const juce::String& buildNumber, const juce::String& download,
                             const juce::String& sha, const juce::String& extra = {})
{
    // The extra text lands in the outer object, beside update_available, and has to bring its own
    // leading comma.
    return "{\"ok\":true,\"reason\":\"update_available\",\"update_available\":true" + extra
           + ",\"latest\":{\"version\":\"1.4.0\",\"build_number\":" + buildNumber
           + ",\"released_at\":\"2026-11-02T10:00:00Z\",\"file_size_bytes\":1234,\"download_url\":\"" + download
           + "\",\"release_notes_url\":\"\",\"sha256\":\"" + sha + "\"}}";
}

// Runs interpretUpdateResponse and describeUpdateResult together over the transport outcome,
// status and body, so that each combination is pinned down to the line the user reads.
TEST (UpdateCheckRulesTest, ReplyTable)
{
    // Sixteen digits four times gives the required 64.
    const juce::String sha = juce::String::repeatedString ("0123456789abcdef", 4);
    const juce::String good = "https://downloads.example.com/tarvelo-1.4.0.tar.gz";
    struct Case
    {
        HttpsOutcome outcome;
        int status;
        juce::String body;
        UpdateCheckFailure failure;
        // Failures carry noVisibleRelease here, the same status as a genuine "no release" reply.
        // Code that has to tell the two apart must look at the failure field first.
        UpdateCheckStatus shown;
        const char* summary;
    };
    const auto none = UpdateCheckFailure::none;
    // A 404 counts as a proper answer when its body gives the reason no_visible_release, whereas a
    // 500 is rejected even with an "up to date" body. Refused and broken replies are also
    // "rejected"; unreachable servers and time-outs are "unavailable", a difference the cooldown
    // depends on. A reply that contradicts itself, with the reason up_to_date but update_available
    // true, is invalid. 24.0 is accepted as 24 because it is a whole number.
    const Case cases[] = {
        { HttpsOutcome::completed, 200, "{\"ok\":true,\"reason\":\"up_to_date\",\"update_available\":false}", none,
          UpdateCheckStatus::upToDate, "Tarvelo is up to date." },
        { HttpsOutcome::completed, 200, updateAvailableReply ("24", good, sha), none, UpdateCheckStatus::updateAvailable,
          "Tarvelo 1.4.0 is available." },
        { HttpsOutcome::completed, 200, updateAvailableReply ("24", good, sha, ",\"minimum_required\":true"), none,
          UpdateCheckStatus::updateRequired, "Tarvelo 1.4.0 is required." },
        { HttpsOutcome::httpError, 404, "{\"ok\":false,\"reason\":\"no_visible_release\"}", none,
          UpdateCheckStatus::noVisibleRelease, "No update is available." },
        // Not newer, unsafe links, a short digest: nothing of it is shown.
        { HttpsOutcome::completed, 200, updateAvailableReply ("23", good, sha), UpdateCheckFailure::invalidReply,
          UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, updateAvailableReply ("24", "https://192.168.1.5/x", sha),
          UpdateCheckFailure::invalidReply, UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, updateAvailableReply ("24", "https://localhost/x", sha),
          UpdateCheckFailure::invalidReply, UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, updateAvailableReply ("24", "https://[::1]/x", sha), UpdateCheckFailure::invalidReply,
          UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, updateAvailableReply ("24", "https://me@example.com/x", sha),
          UpdateCheckFailure::invalidReply, UpdateCheckStatus::noVisibleRelease, failureLine },
        // Build numbers no int64 can hold count as none: not newer.
        { HttpsOutcome::completed, 200, updateAvailableReply ("1e300", good, sha), UpdateCheckFailure::invalidReply,
          UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, updateAvailableReply ("-1e300", good, sha), UpdateCheckFailure::invalidReply,
          UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, updateAvailableReply ("24.0", good, sha), none,
          UpdateCheckStatus::updateAvailable, "Tarvelo 1.4.0 is available." },
        { HttpsOutcome::completed, 200, updateAvailableReply ("24", good, sha.dropLastCharacters (1)),
          UpdateCheckFailure::invalidReply, UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, "{\"ok\":true,\"reason\":\"up_to_date\",\"update_available\":true}",
          UpdateCheckFailure::invalidReply, UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, "[1,2]", UpdateCheckFailure::invalidReply, UpdateCheckStatus::noVisibleRelease,
          failureLine },
        { HttpsOutcome::completed, 200, "not json", UpdateCheckFailure::invalidReply,
          UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, "{\"ok\":false,\"reason\":\"maintenance\"}", UpdateCheckFailure::invalidReply,
          UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::completed, 200, juce::String::repeatedString ("[", 65536), UpdateCheckFailure::invalidReply,
          UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::httpError, 500, "{\"ok\":true,\"reason\":\"up_to_date\"}", UpdateCheckFailure::rejected,
          UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::httpError, 302, "", UpdateCheckFailure::rejected, UpdateCheckStatus::noVisibleRelease,
          failureLine },
        { HttpsOutcome::refused, 0, "", UpdateCheckFailure::rejected, UpdateCheckStatus::noVisibleRelease, failureLine },
        { HttpsOutcome::replyFailed, 0, "", UpdateCheckFailure::rejected, UpdateCheckStatus::noVisibleRelease,
          failureLine },
        { HttpsOutcome::unreachable, 0, "", UpdateCheckFailure::unavailable, UpdateCheckStatus::noVisibleRelease,
          failureLine },
        { HttpsOutcome::timedOut, 0, "", UpdateCheckFailure::unavailable, UpdateCheckStatus::noVisibleRelease,
          failureLine },
    };
    for (const auto& c : cases)
    {
        // 23 stands for the running build: a reply with 24 is newer, one with 23 is not.
        const auto result = interpretUpdateResponse (c.outcome, c.status, c.body, 23);
        // The body is cut to 120 characters because one row holds 65536 brackets, which would
        // swamp the failure message.
        const auto what = juce::String (httpsOutcomeName (c.outcome)) + " " + juce::String (c.status) + " "
                          + c.body.substring (0, 120);
        EXPECT_EQ (result.failure, c.failure) << what;
        EXPECT_EQ (result.status, c.shown) << what;
        const auto shown = describeUpdateResult (result);
        EXPECT_EQ (shown.summary, c.summary) << what;
        // On failure the version and download link must be gone from the result itself, not just
        // from the text shown. The row with build 23 carries a perfectly good link and must lose
        // it too.
        if (result.failure != none)
        {
            EXPECT_TRUE (result.latestVersion.isEmpty() && result.downloadUrl.isEmpty()) << what;
        }
    }

    // The table doesn't look at the remaining fields, so one good reply is checked here in full.
    const auto available = interpretUpdateResponse (HttpsOutcome::completed, 200, updateAvailableReply ("24", good, sha), 23);
    EXPECT_EQ (available.latestBuildNumber, 24);
    // Stops the test if the size is missing, since reading an empty optional is undefined
    // behaviour. The release time below is guarded in the same way.
    ASSERT_TRUE (available.fileSizeBytes.has_value());
    EXPECT_EQ (*available.fileSizeBytes, 1234);
    ASSERT_TRUE (available.releasedAt.has_value());
    EXPECT_EQ (available.releasedAt->toMilliseconds(), juce::Time::fromISO8601 ("2026-11-02T10:00:00Z").toMilliseconds());
    const auto shown = describeUpdateResult (available);
    EXPECT_EQ (shown.detail, "Open the secure download page in your browser.");
    EXPECT_TRUE (shown.downloadUrlSafe);
    // The reply's release notes link is empty, and an empty link doesn't pass the link rule.
    EXPECT_FALSE (shown.releaseNotesUrlSafe);
    // Without a version there is nothing to name, so a general wording takes its place.
    EXPECT_EQ (updateDisplayName (AppUpdateCheckResult {}), "A Tarvelo update");
}

// Tests the cooldown as a pure function of three inputs, with no waiting and no real clock.
TEST (UpdateCheckRulesTest, CooldownTable)
{
    struct Case
    {
        // Whether a check has finished. Without one there is no cooldown, whatever the times say.
        bool done;
        std::int64_t elapsedMs;
        int seconds;
    };
    // The remaining time is rounded up to whole seconds: after 999 ms 11001 ms are left, shown as
    // 12; after 11999 ms the last millisecond still shows 1; at 12000 it is 0. A negative elapsed
    // time means that the clock was set back, and ends the cooldown so that the button can't stay
    // blocked for an unknown time.
    const Case cases[] = { { false, 0, 0 },     { true, 0, 12 },     { true, 1, 12 },     { true, 999, 12 },
                           { true, 1000, 11 },  { true, 11001, 1 },  { true, 11999, 1 },  { true, 12000, 0 },
                           { true, 99999, 0 },  { true, -1, 0 },     { true, -50000, 0 } };
    // A millisecond time too large for 32 bits, so narrowing the arithmetic to int would show up
    // here.
    const std::int64_t checkedAt = 1'800'000'000'000;
    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheckFlows::cooldownSecondsAt (c.done, checkedAt, checkedAt + c.elapsedMs), c.seconds)
            << c.done << " " << c.elapsedMs;
}

//==============================================================================
// Through a local HTTPS server

// Serves each connection with the reply its plan file names when the
// connection arrives (JSON: mode "reply" or "stall", status, body file,
// whether to send a length, one extra header line), or never answers.
// argv: cert key port-file log-file plan-file
const char* const updateServerScript = R"PY(
import json, os, socket, ssl, sys
cert, key, port_file, log_file, plan_file = sys.argv[1:6]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
held = []
while True:
    raw, _ = listener.accept()
    try:
        conn = ctx.wrap_socket(raw, server_side=True)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        with open(log_file, "ab") as f:
            f.write(data.split(b"\r\n")[0] + b"\n")
        plan = json.load(open(plan_file))
        if plan["mode"] == "stall":
            held.append(conn)
            continue
        body = open(plan["body"], "rb").read()
        head = "HTTP/1.1 " + str(plan["status"]) + " X\r\nContent-Type: application/json\r\nConnection: close\r\n"
        if plan["length"]:
            head += "Content-Length: " + str(len(body)) + "\r\n"
        if plan["header"]:
            head += plan["header"] + "\r\n"
        conn.sendall(head.encode() + b"\r\n" + body)
        conn.shutdown(socket.SHUT_RDWR)
        conn.close()
    except (ssl.SSLError, OSError):
        pass
)PY";

// Runs the Python script above as a child process for each test and talks to it through files. The
// server writes its port to one file, appends each request line to a second and reads what to
// answer from a third at every connection, so a test can change the answer without a restart. A
// stalled connection is kept open in a list, and the server goes on accepting others. The request
// line is logged before the plan is acted on, so stalled requests are counted too.
class UpdateCheckServerTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so that the key, certificate and script are made a single
    // time and shared by all its tests.
    static void SetUpTestSuite()
    {
        certDir = std::make_unique<test::TempDir>();
        // The name in the certificate has to be localhost, the host used in the base address, or
        // the client would refuse it. Being self-signed, the same file also serves as the client's
        // CA file. -nodes leaves the key without a passphrase, so the server can load it
        // unattended.
        const auto made = test::runCommand ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                              "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                                              "-keyout", certDir->file ("key.pem").getFullPathName().toStdString(),
                                              "-out", certDir->file ("cert.pem").getFullPathName().toStdString() });
        ASSERT_EQ (made.exitCode, 0) << made.output;
        ASSERT_TRUE (certDir->file ("server.py").replaceWithText (updateServerScript));
    }

    // Releases the shared folder at the end of the suite and not at some point during static
    // destruction.
    static void TearDownTestSuite() { certDir.reset(); }

    // One server for the whole test; each case writes its reply first.
    void SetUp() override
    {
        // A plan must exist before the server can accept anything, because the script opens the
        // plan file at each connection and drops the connection if that fails.
        serveStall();
        // The order of the arguments after the script is the order in which it unpacks sys.argv:
        // certificate, key, port file, log file, plan file.
        ASSERT_TRUE (server.start ({ "python3", certDir->file ("server.py").getFullPathName().toStdString(),
                                     certDir->file ("cert.pem").getFullPathName().toStdString(),
                                     certDir->file ("key.pem").getFullPathName().toStdString(),
                                     portFile.getFullPathName().toStdString(),
                                     requestLog.getFullPathName().toStdString(),
                                     planFile.getFullPathName().toStdString() }));
        // The script writes the port under a temporary name and then renames it, so once the file
        // exists its content is complete. Watching the process as well ends the wait early if
        // Python exits; the next line then tells the two cases apart.
        ASSERT_TRUE (test::waitUntil ([&] { return portFile.existsAsFile() || ! server.isRunning(); }));
        ASSERT_TRUE (portFile.existsAsFile()) << "the HTTPS server did not start";
        // The port is chosen by the system, so it is known only now. The host must be spelled
        // localhost and not as an address, since the certificate names just that.
        base = "https://localhost:" + portFile.loadFileAsString().trim();
    }

    // The body file is written before the plan that points to it. A fatal assertion in this helper
    // leaves the helper but not the calling test.
    void serveReply (int status, const juce::MemoryBlock& body, bool withLength = true, const juce::String& extraHeader = {})
    {
        ASSERT_TRUE (bodyFile.replaceWithData (body.getData(), body.getSize()));
        // The object is reference-counted: the juce::var made from it below takes it over and
        // frees it, so there is no delete here.
        auto* plan = new juce::DynamicObject();
        plan->setProperty ("mode", "reply");
        plan->setProperty ("status", status);
        plan->setProperty ("body", bodyFile.getFullPathName());
        // Without a length, the client finds the end of the body by the connection closing.
        plan->setProperty ("length", withLength);
        // An empty string is false in Python, so the script then adds no extra header line.
        plan->setProperty ("header", extraHeader);
        ASSERT_TRUE (planFile.replaceWithText (juce::JSON::toString (juce::var (plan))));
    }

    void serveStall()
    {
        ASSERT_TRUE (planFile.replaceWithText ("{\"mode\":\"stall\"}"));
    }

    // The size is in UTF-8 bytes and excludes the terminating zero, so the file and the
    // Content-Length the script derives from it match the text exactly.
    static juce::MemoryBlock text (const juce::String& body)
    {
        return juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8());
    }

    // One check through the service and the flows; pumps messages until the
    // result arrives.
    AppUpdateCheckResult check (UpdateCheckFlows& flows)
    {
        // Stays empty until the callback runs, which lets the loop below tell "no answer yet" from
        // any real result.
        std::optional<AppUpdateCheckResult> got;
        flows.checkForUpdates ([&] (const AppUpdateCheckResult& result) { got = result; });
        const auto until = juce::Time::getMillisecondCounterHiRes() + 60000;
        // Results arrive through the message loop, so this thread has to keep pumping it; simply
        // sleeping would leave the callback undelivered. The 60 seconds just keep a broken run
        // from hanging.
        while (! got.has_value() && juce::Time::getMillisecondCounterHiRes() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // This can't be an ASSERT, as those return without a value and so work only in void
        // functions. A failed result is returned instead, and the caller's own checks carry on.
        EXPECT_TRUE (got.has_value()) << "no result arrived";
        return got.value_or (AppUpdateCheckResult::failed (UpdateCheckFailure::invalidReply));
    }

    // Client, service and flows are built in this order because each is made from the one before,
    // and they go in reverse. The clock function captures this, so a Checker must stay where it
    // was made and not be copied or moved.
    struct Checker
    {
        // Generous time-outs: a server that answers must never be cut off
        // by a busy machine; only the stall case shortens them.
        explicit Checker (const juce::String& base, const juce::File& caFile,
                          AppUpdateService::Timeouts timeouts = { 60000, 60000 })
            : client (platform::HttpsClient::Options { caFile }), service (client, base, timeouts),
              flows (&service, { {}, [this] { return clockMs; }, {} })
        {
        }
        // Stands still unless a test moves it, so the cooldown reads exactly 12 however long the
        // request really took.
        std::int64_t clockMs = 1'800'000'000'000;
        platform::HttpsClient client;
        AppUpdateService service;
        UpdateCheckFlows flows;
    };

    juce::File caFile() const { return certDir->file ("cert.pem"); }

    // Static because SetUpTestSuite runs before any fixture object exists; inline allows the
    // definition inside the class.
    static inline std::unique_ptr<test::TempDir> certDir;
    // Declared before the other non-static members, so the JUCE message manager is there before
    // them and outlives them.
    juce::ScopedJuceInitialiser_GUI gui;
    // The file members below are initialised from this folder, so it has to come first.
    test::TempDir dir;
    juce::File portFile = dir.file ("port");
    juce::File requestLog = dir.file ("requests.log");
    juce::File bodyFile = dir.file ("body");
    juce::File planFile = dir.file ("reply-plan.json");
    // Comes after the folder, so the process object is destroyed before the folder holding its log
    // and plan files.
    test::ChildProcess server;
    juce::String base;
};

TEST_F (UpdateCheckServerTest, SendsTheExactRequestLineAndReadsAnUpToDateReply)
{
    serveReply (200, text ("{\"ok\":true,\"reason\":\"up_to_date\",\"update_available\":false}"));
    // The extra slashes must vanish: the logged path below begins with a single one.
    Checker checker (base + "//", caFile());
    const auto result = check (checker.flows);
    EXPECT_EQ (result.failure, UpdateCheckFailure::none);
    EXPECT_EQ (result.status, UpdateCheckStatus::upToDate);
    // Comparing the whole log, not just one line, also shows that the check sent exactly one
    // request.
    EXPECT_EQ (requestLog.loadFileAsString(),
               "GET /api/public/app-update?product=tarvelo&platform=linux&channel=stable&version=1.3.2&build_number=23 "
               "HTTP/1.1\n");
    // A finished check starts the cooldown.
    EXPECT_EQ (checker.flows.secondsUntilCheckAllowed(), 12);
    // 12000 minus 11001 leaves 999 ms, which rounds up to one second.
    checker.clockMs += 11001;
    EXPECT_EQ (checker.flows.secondsUntilCheckAllowed(), 1);
    // The clock is now 48999 ms before the moment the check finished, and a negative elapsed time
    // means no waiting.
    checker.clockMs -= 60000; // the clock went back
    EXPECT_EQ (checker.flows.secondsUntilCheckAllowed(), 0);
}

// The limit is 65536 bytes. With a Content-Length the size could be judged from the header alone;
// the rows without one need the client to count what really arrives.
TEST_F (UpdateCheckServerTest, ReplySizeCapIsCountedWhileReceiving)
{
    struct Case
    {
        int bytes;
        bool withLength;
        UpdateCheckFailure failure;
    };
    // Both forms are tried at the last accepted size and at one byte more.
    const Case cases[] = { { 65536, true, UpdateCheckFailure::none },
                           { 65536, false, UpdateCheckFailure::none },
                           { 65537, true, UpdateCheckFailure::rejected },
                           { 65537, false, UpdateCheckFailure::rejected } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bytes) + (c.withLength ? " with length" : " without length"));
        juce::String body = "{\"ok\":true,\"reason\":\"up_to_date\",\"update_available\":false}";
        // Trailing blanks are valid JSON white space, so the padded body means the same at any
        // size and just the size rule can make a case fail.
        body += juce::String::repeatedString (" ", c.bytes - body.getNumBytesAsUTF8());
        // Guards the padding itself, as a body of another length would test nothing at the limit.
        ASSERT_EQ ((int) body.getNumBytesAsUTF8(), c.bytes);
        serveReply (200, text (body), c.withLength);
        // A new Checker for each case starts without a cooldown left from the one before.
        Checker checker (base, caFile());
        const auto result = check (checker.flows);
        EXPECT_EQ (result.failure, c.failure);
        EXPECT_EQ (describeUpdateResult (result).summary,
                   c.failure == UpdateCheckFailure::none ? "Tarvelo is up to date." : failureLine);
        // A rejected reply starts the cooldown just like a good one, because the server was
        // reached and did answer.
        EXPECT_EQ (checker.flows.secondsUntilCheckAllowed(), 12);
    }
}

// The counterpart of the rejected cases: when no answer comes, the user may try again at once.
TEST_F (UpdateCheckServerTest, AStalledServerIsUnavailableAndStartsNoCooldown)
{
    serveStall();
    // A generous connect time-out, so that the request surely goes out on a
    // busy machine; the short receive time-out is what ends the wait.
    Checker checker (base, caFile(), { 30000, 300 });
    const auto result = check (checker.flows);
    EXPECT_EQ (result.failure, UpdateCheckFailure::unavailable);
    EXPECT_EQ (describeUpdateResult (result).summary, failureLine);
    // The clock hasn't moved since the check, so 0 means that no cooldown was started, not that
    // one has run out.
    EXPECT_EQ (checker.flows.secondsUntilCheckAllowed(), 0);
    // The request did reach the server, which then kept quiet.
    EXPECT_TRUE (test::waitUntil ([&] { return requestLog.loadFileAsString().startsWith ("GET /api/public/app-update?"); }));
}

// Takes some cases of the reply table through the real client, and adds what just a connection can
// show: a redirect that stays unfollowed and a certificate that isn't trusted.
TEST_F (UpdateCheckServerTest, StatusRepliesRedirectsDeepRepliesAndUntrustedCertificates)
{
    struct Case
    {
        const char* name;
        int status;
        juce::String body;
        juce::String header;
        // Decides whether the client is given the test certificate as its CA file.
        bool trustServer;
        UpdateCheckFailure failure;
        const char* summary;
        // 12 in all these rows, including the untrusted certificate: "rejected" and "invalid
        // reply" start the cooldown, and among the failures tested here "unavailable" alone
        // doesn't.
        int cooldown;
    };
    const Case cases[] = {
        { "404 no release", 404, "{\"ok\":false,\"reason\":\"no_visible_release\"}", {}, true,
          UpdateCheckFailure::none, "No update is available.", 12 },
        { "302 not followed", 302, "{\"ok\":true,\"reason\":\"up_to_date\"}", "Location: https://localhost:1/x", true,
          UpdateCheckFailure::rejected, failureLine, 12 },
        { "65536 [", 200, juce::String::repeatedString ("[", 65536), {}, true, UpdateCheckFailure::invalidReply,
          failureLine, 12 },
        { "500", 500, "{}", {}, true, UpdateCheckFailure::rejected, failureLine, 12 },
        { "untrusted certificate", 200, "{\"ok\":true,\"reason\":\"up_to_date\",\"update_available\":false}", {},
          false, UpdateCheckFailure::rejected, failureLine, 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        serveReply (c.status, text (c.body), true, c.header);
        // An empty File leaves the client without the self-signed certificate, so the check ends
        // in the TLS handshake before a request line is sent. That is why the log holds four lines
        // for five cases.
        Checker checker (base, c.trustServer ? caFile() : juce::File());
        const auto result = check (checker.flows);
        EXPECT_EQ (result.failure, c.failure);
        EXPECT_EQ (describeUpdateResult (result).summary, c.summary);
        EXPECT_EQ (checker.flows.secondsUntilCheckAllowed(), c.cooldown);
    }
    // The redirect was not followed: only the four cases that trusted the
    // server sent a request, all to this server's update address.
    juce::StringArray lines;
    // Trimmed first, so that the log's last newline can't add an empty line to the count.
    lines.addLines (requestLog.loadFileAsString().trim());
    EXPECT_EQ (lines.size(), 4) << requestLog.loadFileAsString();
    for (const auto& line : lines)
        EXPECT_TRUE (line.startsWith ("GET /api/public/app-update?product=tarvelo&")) << line;
}

// Two ways of ending a check early: starting another one, and destroying the service. In both, the
// callback of the abandoned check must stay uncalled.
TEST_F (UpdateCheckServerTest, ALaterCheckOrTheServiceEndDropsTheCheckInFlight)
{
    // Counts logged requests. Empty entries are removed so that a log without requests counts as
    // 0.
    const auto requestsSeen = [&] {
        juce::StringArray lines;
        lines.addLines (requestLog.loadFileAsString().trim());
        lines.removeEmptyStrings();
        return lines.size();
    };
    // Declared outside the block because the callbacks refer to it and it is read after the
    // Checker is gone.
    int dropped = 0;
    serveStall();
    {
        // Both time-outs are long, so a stalled check doesn't end by itself while the test is
        // still at work.
        Checker checker (base, caFile(), { 30000, 30000 });
        checker.flows.checkForUpdates ([&] (const AppUpdateCheckResult&) { ++dropped; });
        // Waits until the server has logged the request, so that the check is really on its way
        // when the next one replaces it.
        ASSERT_TRUE (test::waitUntil ([&] { return requestsSeen() == 1; }));

        // The next check cancels the stalled one, whose result never comes.
        serveReply (200, text ("{\"ok\":true,\"reason\":\"up_to_date\",\"update_available\":false}"));
        EXPECT_EQ (check (checker.flows).status, UpdateCheckStatus::upToDate);

        // One more in flight when the service, its flows and the client go.
        serveStall();
        // The check before this has finished and the clock stands still, so the cooldown is
        // running, yet this request goes out. The flows report the cooldown but don't enforce it
        // in checkForUpdates; callers such as the About page have to ask first.
        checker.flows.checkForUpdates ([&] (const AppUpdateCheckResult&) { ++dropped; });
        // Three in total: the replaced one, the answered one and this one.
        ASSERT_TRUE (test::waitUntil ([&] { return requestsSeen() == 3; }));
    }
    bool drained = false;
    // Messages are handled in the order they were posted. Once this one has run, any result posted
    // before the Checker went away would have been delivered, so the count below is final.
    juce::MessageManager::callAsync ([&] { drained = true; });
    while (! drained)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (dropped, 0);
}

// The About page's Check button through the controller's flows: checking,
// the result with only the safe link's button, then the countdown until the
// cooldown ends.
TEST_F (UpdateCheckServerTest, TheAboutPageShowsAnAvailableUpdateAndCountsDown)
{
    const juce::String sha = juce::String::repeatedString ("0123456789abcdef", 4);
    // The reply has a good download link and an empty release notes link, so one of the two
    // buttons should appear and the other stay hidden.
    serveReply (200, text (updateAvailableReply ("24", "https://downloads.example.com/tarvelo-1.4.0.tar.gz", sha)));
    Checker checker (base, caFile());
    // Collects the links the page hands over, so that no browser is started.
    juce::StringArray opened;
    // The page reaches the outside through these three functions alone, so the test can give it
    // the real check and cooldown but a fake way to open links.
    AboutUpdateAccess access;
    access.checkForUpdates = [&] (AppUpdateService::ResultCallback onResult) { checker.flows.checkForUpdates (std::move (onResult)); };
    access.openUpdatePage = [&] (const juce::String& link) { opened.add (link); };
    access.secondsUntilCheckAllowed = [&] { return checker.flows.secondsUntilCheckAllowed(); };
    AboutPage page (access);
    page.setSize (900, 600);
    // Before any check it claims nothing.
    EXPECT_EQ (page.getStatusLabel().getText(), AboutPage::notCheckedText);
    EXPECT_EQ (page.getVersionLabel().getText(), "Tarvelo v1.3.2");

    // triggerClick posts the click as a message, so nothing has happened yet when it returns; the
    // loop below delivers both the click and the result.
    page.getCheckButton().triggerClick();
    const auto until = juce::Time::getMillisecondCounterHiRes() + 60000;
    // The download button becoming visible is the sign that the result has been shown.
    while (! page.getDownloadButton().isVisible() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (page.getStatusLabel().getText(), "Tarvelo 1.4.0 is available.");
    EXPECT_EQ (page.getStatusDetailLabel().getText(), "Open the secure download page in your browser.");
    ASSERT_TRUE (page.getDownloadButton().isVisible());
    EXPECT_FALSE (page.getReleaseNotesButton().isVisible()) << "no release notes link in the reply";
    EXPECT_FALSE (page.getCheckButton().isEnabled());
    // The clock is frozen, so the countdown still stands at its full 12 seconds.
    EXPECT_EQ (page.getCheckButton().getButtonText(), "Check (12s)");

    // A click during the cooldown sends nothing.
    page.startUpdateCheck();
    EXPECT_EQ (page.getStatusLabel().getText(), "Tarvelo 1.4.0 is available.");

    // The page trims the link before handing it on and drops the loopback address itself, so that
    // one never reaches openUpdatePage.
    page.openLink (" https://downloads.example.com/tarvelo-1.4.0.tar.gz ");
    page.openLink ("https://127.0.0.1/x");
    EXPECT_EQ (opened, juce::StringArray ({ "https://downloads.example.com/tarvelo-1.4.0.tar.gz" }));

    // Exactly the length of the cooldown, the first moment at which a check is allowed again.
    checker.clockMs += 12000;
    // Called by hand, so the test doesn't depend on when the page would next refresh the button.
    page.refreshCheckButton();
    EXPECT_TRUE (page.getCheckButton().isEnabled());
    EXPECT_EQ (page.getCheckButton().getButtonText(), AboutPage::checkText);
}

// Neither case needs a network or a message loop: the callback has run by the time checkForUpdates
// returns.
TEST (UpdateCheckRulesTest, NoEndpointOrNoServiceIsUnavailableAtOnce)
{
    platform::HttpsClient client;
    // An empty base address means that no update server is configured.
    AppUpdateService service (client, "");
    UpdateCheckFlows flows (&service, {});
    std::optional<AppUpdateCheckResult> got;
    flows.checkForUpdates ([&] (const AppUpdateCheckResult& result) { got = result; });
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->failure, UpdateCheckFailure::unavailable);
    // Nothing was asked of a server, so no cooldown starts.
    EXPECT_EQ (flows.secondsUntilCheckAllowed(), 0);

    // A null service is allowed and answers the same way as a missing address.
    UpdateCheckFlows withoutService (nullptr, {});
    // Cleared so that the next assertion can't pass on the result of the first check.
    got.reset();
    withoutService.checkForUpdates ([&] (const AppUpdateCheckResult& result) { got = result; });
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->failure, UpdateCheckFailure::unavailable);
}

//==============================================================================
// Opening links

TEST (UpdateLinkOpenTest, TheLinkIsXdgOpensOneArgumentAndNoShellReadsIt)
{
    test::TempDir dir;
    test::RecordingXdgOpen opener (dir.path());
    ASSERT_TRUE (opener.isInstalled());
    // This file would appear if a shell ever evaluated the link, because both substitutions in it
    // run touch on this path.
    const auto pwned = dir.file ("pwned");
    // Holds quotes, an ampersand, $(...) and backquotes, all of which a shell would act on but
    // which are plain characters within a single argument.
    const auto link = "https://downloads.example.com/get?a=\"b\"&c=$(touch " + pwned.getFullPathName()
                      + ")&d=`touch " + pwned.getFullPathName() + "`";
    // The link has to pass the rule first; otherwise opening it would be refused and the test
    // would show nothing about how it is launched.
    ASSERT_TRUE (isSafeUpdateUrl (link));

    juce::StringArray statuses;
    // Opening links needs no service, so null is enough. Just the status function is given, and it
    // records the messages in order.
    UpdateCheckFlows flows (nullptr, { [&] (const juce::String& s) { statuses.add (s); }, {}, {} });
    {
        // The stub's folder comes first, so it is found before any real xdg-open, while the system
        // folders stay available for programs the stub may need. The path applies until the end of
        // this block.
        test::ScopedSearchPath path (opener.binFolder().getFullPathName() + ":/usr/bin:/bin", true);
        // The added blanks must be gone by the time the stub records its argument.
        flows.openUpdatePage ("  " + link + " ");
        // The launched program runs on its own, so its record may appear some time after
        // openUpdatePage returns.
        ASSERT_TRUE (test::waitUntil ([&] { return opener.hasRun(); }));
        const auto lines = opener.recordedLines();
        // One line for the argument count and one for the single argument. A link split into
        // pieces would give a different count.
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], "1");
        EXPECT_EQ (lines[1], link);

        // An unsafe link never reaches the launcher.
        opener.forget();
        flows.openUpdatePage ("https://127.0.0.1/x");
        flows.openUpdatePage ("http://downloads.example.com/x");
    }
    {
        // No xdg-open to be found.
        test::ScopedSearchPath path (dir.file ("empty").getFullPathName(), true);
        // The link is fine but the search path names no folder with the program, so the launch
        // itself fails and has its own message.
        flows.openUpdatePage (link);
    }
    // One message for each call, in order: opened, two refused links, and the failed launch.
    EXPECT_EQ (statuses, juce::StringArray ({ UpdateCheckFlows::openedText, UpdateCheckFlows::unsafeLinkText,
                                              UpdateCheckFlows::unsafeLinkText, UpdateCheckFlows::openFailedText }));
    // Holds for the three calls after the record was cleared, two refused links and one without a
    // launcher.
    EXPECT_FALSE (opener.hasRun());
    // Checked last, after every attempt to open the link.
    EXPECT_FALSE (pwned.exists());
}
} // namespace
