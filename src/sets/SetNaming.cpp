/*
 * Works out the name a Set goes by from stored texts, files and folders, with a fallback wherever
 * a text is unknown or a file yields no name. The single-file lookup and the folder listing both
 * go through storedSetDisplayName, so they fall back alike. A scope timer adds elapsed
 * milliseconds to a caller's total.
 */
#include "sets/SetNaming.h"

#include "platform/MonotonicClock.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"

namespace tarvelo
{

CartPlayMode parseCartPlayMode (const juce::String& text, CartPlayMode fallback)
{
    return cartPlayModeFromText (text).value_or (fallback);
}

CartBehavior parseCartBehavior (const juce::String& text, CartBehavior fallback)
{
    return cartBehaviorFromText (text).value_or (fallback);
}

CartConcurrency parseCartConcurrency (const juce::String& text, CartConcurrency fallback)
{
    return cartConcurrencyFromText (text).value_or (fallback);
}

juce::String nextUntitledSetName (const juce::StringArray& existingNames)
{
    const juce::String base ("Untitled");
    if (! existingNames.contains (base, false))
        return base;
    // Gaps are filled: with "Untitled" and "Untitled 3" taken, n = 2 already gives "Untitled 2".
    // The list is finite, so a free number is found.
    for (int n = 2;; ++n)
    {
        const auto candidate = base + " " + juce::String (n);
        if (! existingNames.contains (candidate, false))
            return candidate;
    }
}

juce::String storedSetDisplayName (const juce::File& file)
{
    juce::String id, fingerprint, name;
    // A file that reads well but stores an empty name also falls through to the file name.
    if (SQLiteSetStore::readSetIdentity (file, id, fingerprint, name) && name.isNotEmpty())
        return name;
    return file.getFileNameWithoutExtension();
}

juce::String setDisplayNameForFile (const juce::File& file, const juce::File& openSetFile,
                                    const juce::String& openSetName)
{
    if (file == juce::File())
        return {};
    // The open Set's name comes from the caller, so its file is not read here.
    if (openSetFile != juce::File() && sameFile (file, openSetFile))
        return openSetName.isNotEmpty() ? openSetName : file.getFileNameWithoutExtension();
    return storedSetDisplayName (file);
}

juce::StringArray setDisplayNamesInFolder (const juce::File& folder)
{
    juce::StringArray names;
    if (! folder.isDirectory())
        return names;
    // Two files storing the same name give two equal entries; duplicates are kept.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.tarvelo", juce::File::findFiles))
        names.add (storedSetDisplayName (entry.getFile()));
    return names;
}

juce::String newSetFileName()
{
    return "set_" + juce::Uuid().toString().toLowerCase() + ".tarvelo";
}

ScopedElapsedAccumulator::ScopedElapsedAccumulator (double& totalMs)
    : ScopedElapsedAccumulator (totalMs, platform::nowMs())
{
}

ScopedElapsedAccumulator::~ScopedElapsedAccumulator()
{
    // Adds instead of assigning, so several scopes can share one total. The referenced double must
    // outlive this object.
    total += platform::nowMs() - start;
}

} // namespace tarvelo
