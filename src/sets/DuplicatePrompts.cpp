/*
 * Turns the registry's verdict on a file into the question or action that follows, and decides
 * whether a copy may be written at a chosen place. The functions keep no state: each works only
 * from the match, the files and the lock service it is given. An empty string in their results
 * means that nothing is to be said or refused, so a new case has to fill in the message to have
 * any effect.
 */
#include "sets/DuplicatePrompts.h"

#include "model/SameFile.h"
#include "sets/SetLockOwnerCheck.h"

namespace tarvelo
{

DuplicateHandling duplicateHandlingFor (const SetsRegistry::DuplicateMatch& match)
{
    using Kind = SetsRegistry::DuplicateKind;
    using Action = DuplicateHandling::Action;
    const auto& name = match.row.displayName;
    DuplicateHandling h;

    switch (match.kind)
    {
        case Kind::sameStableId:
            h.action = Action::askOpenExisting;
            h.title = "Duplicate Set Identity Found";
            h.message = "This file appears to be the same Set as:\n\n  " + name
                        + "\n\nOpen the existing registered Set, or register this file as a new copy?";
            h.historyMessage = "exact_identity_match: " + name;
            break;
        case Kind::sameContent:
            h.action = Action::askOpenExisting;
            h.title = "Similar Set Found";
            h.message = "This Set has the same content as:\n\n  " + name
                        + "\n\nOpen the existing Set, or register this file as a new copy?";
            h.historyMessage = "exact_content_match: " + name;
            break;
        // A deleted match leaves the history message empty, unlike the two live matches above.
        case Kind::sameStableIdDeleted:
        case Kind::sameContentDeleted:
            h.action = Action::askRestore;
            h.title = "Deleted Set Found";
            h.message = "A matching Set exists but is currently deleted:\n\n  " + name
                        + "\n\nRestore the existing Set, or register this file as a new copy?";
            break;
        // A shared name alone is weak evidence, so the file opens without a question: title,
        // message and buttons stay empty and just the history note is filled.
        case Kind::sameName:
            h.action = Action::openAndNoteLikely;
            h.historyMessage = "likely_name_match: " + name;
            break;
        case Kind::none:
        case Kind::sameFile:
        default:
            h.action = Action::open;
            break;
    }

    if (h.action == Action::askOpenExisting)
        h.buttons = { "Open Existing", "Register as Copy", "Cancel" };
    else if (h.action == Action::askRestore)
        h.buttons = { "Restore Existing", "Register as Copy", "Cancel" };
    return h;
}

juce::String duplicateSetNameWarning (const SetsRegistry::DuplicateMatch& match, const juce::File& target)
{
    // A match registered at the target itself is the Set being saved over, not a second Set of
    // that name, so it gives no warning.
    if (match.kind != SetsRegistry::DuplicateKind::sameName || sameFile (match.row.file, target))
        return {};
    return "A Set named \"" + match.row.displayName
           + "\" already exists. You can still save this as a new Set copy, but Tarvelo will keep them as separate "
             "Sets.";
}

// The first test that applies gives the reason. The Set's own file comes before the held locks
// because it is usually held by this instance too, and would otherwise get the less exact "is open
// in this instance" text.
DuplicateTargetRefusal duplicateTargetRefusal (const juce::File& target, const juce::File& source,
                                               const SetLockService& locks, const juce::String& ownInstanceId)
{
    const juce::String ownName = "a duplicate needs a name of its own.\n\nNothing was saved.";
    // An empty target counts as not refused, so this result alone doesn't prove that there is a
    // file to write.
    if (target == juce::File())
        return {};
    if (source != juce::File() && sameFile (target, source))
        return { "Choose Another Name", target.getFileName() + " is this Set's own file: " + ownName };
    // A file this instance holds other than the open one (a Set still being
    // left): its lock would let the write through.
    if (locks.heldLockKeys().contains (SetLockService::lockKeyForPath (target.getFullPathName())))
        return { "Choose Another Name", target.getFileName() + " is open in this instance: " + ownName };
    if (const auto owner = findLiveOtherLockOwner (locks, target, ownInstanceId); owner.held)
        return { "Set Lock Failed", saveAsLockRefusedText (target, owner.ownerName) };
    return {};
}

juce::String saveAsLockRefusedText (const juce::File& target, const juce::String& ownerName)
{
    // Just the last extension is dropped: "Show.v2.tarvelo" is shown as "Show.v2".
    return "\"" + target.getFileNameWithoutExtension() + "\" is open in " + ownerName
           + ". Nothing was saved.\n\nChoose another name or location.";
}

} // namespace tarvelo
