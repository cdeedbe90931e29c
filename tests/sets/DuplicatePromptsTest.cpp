/*
 * Walks a table with one row per duplicate kind and checks the action, title, buttons and history
 * line that duplicateHandlingFor gives for a match. Only the two asking actions carry buttons; the
 * others must leave the list empty. The second half checks duplicateSetNameWarning, whose text
 * depends on both the kind of match and the file being saved.
 */
#include "sets/DuplicatePrompts.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

TEST (DuplicatePromptsTest, EachKindOpensOrAsksItsQuestion)
{
    using Kind = SetsRegistry::DuplicateKind;
    using Action = DuplicateHandling::Action;
    struct Case
    {
        Kind kind;
        Action action;
        const char* title;
        const char* firstButton;
        const char* history;
    };
    // The last row casts a number that none of the kinds named above is expected to share, and it
    // must open without a question.
    const std::vector<Case> cases {
        { Kind::none, Action::open, "", "", "" },
        { Kind::sameFile, Action::open, "", "", "" },
        { Kind::sameStableId, Action::askOpenExisting, "Duplicate Set Identity Found", "Open Existing",
          "exact_identity_match: Friday" },
        { Kind::sameContent, Action::askOpenExisting, "Similar Set Found", "Open Existing", "exact_content_match: Friday" },
        { Kind::sameName, Action::openAndNoteLikely, "", "", "likely_name_match: Friday" },
        { Kind::sameStableIdDeleted, Action::askRestore, "Deleted Set Found", "Restore Existing", "" },
        { Kind::sameContentDeleted, Action::askRestore, "Deleted Set Found", "Restore Existing", "" },
        { static_cast<Kind> (42), Action::open, "", "", "" },
    };
    for (const auto& c : cases)
    {
        SetsRegistry::DuplicateMatch match;
        match.kind = c.kind;
        // The history texts in the table end in this name, so change both together.
        match.row.displayName = "Friday";
        const auto h = duplicateHandlingFor (match);
        SCOPED_TRACE ((int) c.kind);
        EXPECT_EQ (h.action, c.action);
        EXPECT_EQ (h.title, c.title);
        EXPECT_EQ (h.historyMessage, c.history);
        if (h.action == Action::askOpenExisting || h.action == Action::askRestore)
        {
            // The comparison covers order as well as wording: the action's own button comes first
            // and Cancel last.
            EXPECT_EQ (h.buttons, juce::StringArray ({ c.firstButton, "Register as Copy", "Cancel" }));
            EXPECT_TRUE (h.message.contains ("\n\n  Friday\n\n")) << h.message;
        }
        else
            EXPECT_TRUE (h.buttons.isEmpty());
    }

    SetsRegistry::DuplicateMatch byName;
    byName.kind = Kind::sameName;
    byName.row.displayName = "My Show";
    byName.row.file = juce::File ("/sets/a.tarvelo");
    EXPECT_EQ (duplicateSetNameWarning (byName, juce::File ("/sets/b.tarvelo")),
               "A Set named \"My Show\" already exists. You can still save this as a new Set copy, but Tarvelo will "
               "keep them as separate Sets.");
    // Saving to the matched row's own path is no duplicate, so no warning appears.
    EXPECT_EQ (duplicateSetNameWarning (byName, juce::File ("/sets/a.tarvelo")), "");
    // The paths differ again here, so only the kind silences the warning.
    byName.kind = Kind::sameStableId;
    EXPECT_EQ (duplicateSetNameWarning (byName, juce::File ("/sets/b.tarvelo")), "");
}

} // namespace
} // namespace tarvelo
