/*
 * Holds the fixed list of cancel texts and tests whether an error begins with one of them, so that
 * callers can tell a cancel from a real failure.
 */
#include "packages/PackageCancelTexts.h"

namespace tarvelo
{

const juce::StringArray& packageCancelTexts()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const juce::StringArray texts {
        "canceled",
        "cancelled",
        "Set package export canceled",
        "Bank package export canceled",
        "Bank Collection export canceled",
        "Package import canceled",
        "Package verification canceled",
        "Set package import canceled",
        "Bank package import canceled",
        "Bank package verification canceled",
        "Bank package replace canceled",
        "Bank package merge canceled",
        "Bank Collection import canceled",
        "Bank Collection verification canceled",
        "Backup canceled",
        "Backup import canceled",
        "Import canceled",
        "Replace canceled",
        "Merge canceled",
        "Stinger bank import canceled",
        "ZIP write canceled",
    };
    return texts;
}

bool beginsWithPackageCancelText (const juce::String& error)
{
    // Leading blanks are ignored: "  Canceled by user" matches "canceled", while "Export was
    // canceled" does not.
    const auto text = error.trimStart();
    for (const auto& cancelText : packageCancelTexts())
        if (text.startsWithIgnoreCase (cancelText))
            return true;
    return false;
}

} // namespace tarvelo
