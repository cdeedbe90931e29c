// The validation report: derived from verifications (the table of the
// statuses), its text lines, and its JSON row checked from outside with jq.
#include "packages/PackageValidation.h"
#include "platform/ProgramVersion.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::packageValidation;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

namespace
{
// Builds a failed verification from its four file lists and a message. Nothing is derived from the
// lists here, so each caller keeps the message text in step with them.
ChecksumVerification failedWith (juce::StringArray mismatched, juce::StringArray missing, juce::StringArray invalid,
                                 juce::StringArray unlisted, juce::String message)
{
    ChecksumVerification v;
    v.status = ChecksumVerification::Status::Failed;
    // Fixed and independent of the lists, so the text test can expect "Checked: 5" whatever files
    // are passed.
    v.checkedCount = 5;
    v.mismatched = std::move (mismatched);
    v.missing = std::move (missing);
    v.invalidEntries = std::move (invalid);
    v.unlistedMedia = std::move (unlisted);
    v.message = std::move (message);
    return v;
}

// One row of the table: a verification and the report expected from it. Rows are filled by
// position, so swapping two of the integers still compiles and only shows as a failing row.
struct ReportCase
{
    const char* name;
    ChecksumVerification verification;
    const char* category;
    const char* validationStatus;
    const char* severity;
    // Expected to name one group of files, not the union. With two mismatched and three missing
    // files only the two mismatched ones are listed; with no mismatch the missing ones are.
    juce::StringArray affected;
    int missingCount, mismatchedCount, invalidCount;
    // Compared as a prefix, so a row may give just the opening words, as the legacy row does.
    const char* userMessageStart;
};

// The rows also fix which finding wins: a mismatch together with missing files is reported as
// checksum_mismatch, while both counts are still filled in.
std::vector<ReportCase> reportCases()
{
    ChecksumVerification verified;
    verified.status = ChecksumVerification::Status::Verified;
    verified.checkedCount = 4;
    ChecksumVerification legacy;
    legacy.status = ChecksumVerification::Status::NoChecksumManifest;
    legacy.noChecksumManifest = true;
    ChecksumVerification canceled;
    // The status stays at its default here. The row expects the general failure category, the same
    // one the jq test gets from a default verification.
    canceled.canceled = true;
    canceled.message = "Package verification canceled";
    // Counts follow the list sizes: { a.wav, b.wav } mismatched and { c, d, e } missing give 3, 2,
    // 0 in the order missing, mismatched, invalid. An unlisted file has no count and no affected
    // entry; it is visible only through the message.
    return {
        { "verified", verified, "valid", "ok", "info", {}, 0, 0, 0, "Package integrity verified." },
        { "legacy", legacy, "legacy_no_checksums", "ok", "warning", {}, 0, 0, 0, "Legacy package" },
        { "mismatched and missing",
          failedWith ({ "a.wav", "b.wav" }, { "c", "d", "e" }, {}, {}, "2 file(s) failed checksum; 3 file(s) missing from package"),
          "checksum_mismatch", "failed", "error", { "a.wav", "b.wav" }, 3, 2, 0,
          "This package appears damaged or modified. 2 file(s) failed checksum verification." },
        { "missing only", failedWith ({}, { "c" }, {}, {}, "1 file(s) missing from package"), "checksum_missing",
          "failed", "error", { "c" }, 1, 0, 0,
          "This package is missing files listed in its checksum manifest. 1 file(s) referenced but not present." },
        { "invalid lines", failedWith ({}, {}, { "x  ../y" }, {}, "1 unsafe / unparseable manifest entries"),
          "unsafe_archive_path", "failed", "error", { "x  ../y" }, 0, 0, 1,
          "This package contains unsafe file paths and cannot be imported safely." },
        { "unlisted only", failedWith ({}, {}, {}, { "media/assets/z.wav" }, "1 unlisted media file(s) in package"),
          "package_incomplete_or_damaged", "failed", "error", {}, 0, 0, 0,
          "This package failed integrity validation and cannot be imported safely." },
        { "canceled", canceled, "package_incomplete_or_damaged", "failed", "error", {}, 0, 0, 0,
          "This package failed integrity validation" },
    };
}

// Uses EXPECT because ASSERT needs a function returning void. If parsing fails, the caller gets an
// empty value and its key checks fail too, with the bad text already printed.
juce::var parsedJson (const juce::String& text)
{
    juce::var json;
    EXPECT_TRUE (juce::JSON::parse (text, json).wasOk()) << text;
    return json;
}
} // namespace

TEST (PackageValidationTest, ReportsFromVerificationsTable)
{
    for (const auto& c : reportCases())
    {
        // Names the row in each failure message, since all rows share the same checks.
        SCOPED_TRACE (c.name);
        const auto report = reportFromVerification (c.verification);
        // The words for category, status and severity are read from the JSON, because the report
        // holds its category as a number.
        const auto json = parsedJson (report.toJson());
        EXPECT_EQ (json["category"].toString(), c.category);
        EXPECT_EQ (json["validation_status"].toString(), c.validationStatus);
        EXPECT_EQ (json["severity"].toString(), c.severity);
        EXPECT_TRUE (report.userMessage.startsWith (c.userMessageStart)) << report.userMessage;
        EXPECT_EQ (report.affectedFiles, c.affected);
        EXPECT_EQ (report.missingCount, c.missingCount);
        EXPECT_EQ (report.mismatchedCount, c.mismatchedCount);
        EXPECT_EQ (report.invalidEntryCount, c.invalidCount);
        EXPECT_EQ (report.checkedCount, c.verification.checkedCount);
        EXPECT_EQ (report.technicalMessage, c.verification.message);
        EXPECT_EQ ((int) json["checked_file_count"], c.verification.checkedCount);
    }

    // A status value outside the table's cases must still give a report: category 15, which has no
    // word of its own and reads "unknown_error", with an empty user message.
    ChecksumVerification odd;
    odd.status = static_cast<ChecksumVerification::Status> (7);
    const auto unknown = reportFromVerification (odd);
    EXPECT_EQ (unknown.category, 15);
    EXPECT_EQ (statusName (unknown.category), "unknown_error");
    EXPECT_TRUE (unknown.userMessage.isEmpty());
}

TEST (PackageValidationTest, StatusWordsAndStructuralRefusals)
{
    EXPECT_EQ (statusName (0), "valid");
    EXPECT_EQ (statusName (5), "unsupported_package_format_version");
    EXPECT_EQ (statusName (14), "package_incomplete_or_damaged");
    // The neighbours of the tested ends 0 and 14. Both must fall back to "unknown_error" and not
    // index past the names.
    EXPECT_EQ (statusName (-1), "unknown_error");
    EXPECT_EQ (statusName (15), "unknown_error");
    // Structural refusals are told apart by their wording alone, so changing such a message can
    // change its category. The result is the same number statusName takes: 5 here is
    // "unsupported_package_format_version".
    EXPECT_EQ (statusFromStructuralError ("This package was created by a NEWER Tarvelo package format."), 5);
    EXPECT_EQ (statusFromStructuralError ("This package type is not supported."), 4);
    EXPECT_EQ (statusFromStructuralError ("This package appears incomplete or damaged"), 14);
}

TEST (PackageValidationTest, JsonRowHasEveryKeyInOrderAsJqReadsIt)
{
    // GTEST_SKIP returns from the function it stands in, so this check has to be in the test body
    // itself.
    if (! tarvelo::test::haveProgram ("jq"))
        GTEST_SKIP() << "jq is not installed";
    TempDir dir;
    // The quotes inside the file name check JSON escaping; the accented path below checks that
    // UTF-8 survives the round trip.
    auto report = reportFromVerification (failedWith ({ "media/assets/\"q\".wav" }, {}, {}, {}, "1 file(s) failed checksum"));
    // The bytes need CharPointer_UTF8, because a juce::String made from a plain char pointer
    // expects ASCII.
    report.packagePath = juce::CharPointer_UTF8 ("/home/op/Caf\xc3\xa9 Show.tarvelopkg");
    // A report with nothing filled in. Its row must still carry all the keys.
    const auto bare = reportFromVerification ({});

    const auto file = dir.file ("reports.jsonl");
    ASSERT_TRUE (file.replaceWithText (report.toJson() + "\n" + bare.toJson() + "\n"));
    // keys_unsorted keeps the order in the file, where keys would sort it and hide a change. With
    // -c each row's keys come out on one line.
    const auto keys = runCommand ({ "jq", "-c", "keys_unsorted", file.getFullPathName().toStdString() }, false);
    ASSERT_EQ (keys.exitCode, 0) << keys.output;
    const std::string row = "[\"report_type\",\"exported_at\",\"app_version\",\"package_path\",\"package_type\","
                            "\"package_format_version\",\"validation_status\",\"category\",\"severity\","
                            "\"user_message\",\"technical_message\",\"checked_file_count\",\"missing_file_count\","
                            "\"mismatched_file_count\",\"invalid_entry_count\",\"affected_files\"]\n";
    // The same line twice: the filled row and the bare row have identical keys in identical order.
    EXPECT_EQ (keys.output, row + row);

    // The export time cannot be predicted, so only its form is tested: milliseconds, then Z or an
    // offset. The four backslashes become two in the jq program and one in the regular expression,
    // which makes the dot literal. A missing first affected file is null and joins as empty text.
    const auto values = runCommand ({ "jq", "-r",
                                      "[.report_type, .app_version, .package_path, .package_type, .category, "
                                      ".affected_files[0], (.mismatched_file_count|tostring), "
                                      "(.exported_at|test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\\\.[0-9]{3}(Z|[+-][0-9]{2}:[0-9]{2})$\")|tostring)] | join(\"|\")",
                                      file.getFullPathName().toStdString() },
                                    false);
    ASSERT_EQ (values.exitCode, 0) << values.output;
    // In the first row the empty field after the path is the package type. In the second, path and
    // type are both empty, which gives the three bars after the version.
    EXPECT_EQ (juce::String::fromUTF8 (values.output.c_str()),
               juce::String (juce::CharPointer_UTF8 ("tarvelo.package_validation|")) + platform::programVersion()
                   + juce::String (juce::CharPointer_UTF8 ("|/home/op/Caf\xc3\xa9 Show.tarvelopkg||checksum_mismatch|media/assets/\"q\".wav|1|true\n"
                                                           "tarvelo.package_validation|"))
                   + platform::programVersion() + "|||package_incomplete_or_damaged||0|true\n");
}

TEST (PackageValidationTest, TextLeavesOutWhatIsEmptyAndListsAffectedFiles)
{
    // One file is also missing, though the message does not say so. The report must count it under
    // "Missing: 1" and still list only the mismatched files.
    auto report = reportFromVerification (failedWith ({ "a.wav", "b.wav" }, { "c" }, {}, {}, "2 file(s) failed checksum"));
    report.packagePath = "/p/x.tarvelopkg";
    const auto text = report.toText();
    juce::StringArray lines;
    lines.addLines (text);
    // Stops the test before the fixed indexes and the size minus 5 below are used on a text that
    // is too short.
    ASSERT_GE (lines.size(), 22) << text;
    EXPECT_EQ (lines[0], "Tarvelo Package Validation Report");
    // Only the start of the year is checked, as the rest changes with each run.
    EXPECT_TRUE (lines[1].startsWith ("Generated: 20"));
    EXPECT_EQ (lines[2], juce::String ("App version: ") + platform::programVersion());
    EXPECT_EQ (lines[3], "");
    EXPECT_EQ (lines[4], "Package: /p/x.tarvelopkg");
    // Everything after the package line is compared as a whole, so an extra, lost or moved line
    // fails. It starts with a blank line because package type and format version are empty and
    // leave no lines behind. The last empty entry comes from the newline that ends the text.
    const juce::StringArray rest (lines.begin() + 5, lines.size() - 5);
    const juce::StringArray expected { "",
                                       "Validation status: failed",
                                       "Category: checksum_mismatch",
                                       "Severity: error",
                                       "",
                                       "User-facing message:",
                                       "This package appears damaged or modified. 2 file(s) failed checksum verification.",
                                       "",
                                       "Technical details:",
                                       "2 file(s) failed checksum",
                                       "",
                                       "Counts:",
                                       "  Checked: 5",
                                       "  Missing: 1",
                                       "  Mismatched: 2",
                                       "  Invalid entries: 0",
                                       "",
                                       "Affected files:",
                                       "  - a.wav",
                                       "  - b.wav",
                                       "",
                                       "Note: details may include local file paths.",
                                       "" };
    EXPECT_EQ (rest, expected);

    // Once set, the two fields appear between the package line and the blank line; the newlines in
    // the expected text pin that place.
    report.packageType = "tarvelo.package.set";
    report.packageFormatVersion = "1";
    EXPECT_TRUE (report.toText().contains ("\nPackage type: tarvelo.package.set\nPackage format version: 1\n\n"));
}
