/*
 * Turns a Set's name into a free file path in the import folder. The name is first reduced to a
 * legal base name, with the package's name and then a fixed text as fallbacks, and that base is
 * numbered until no file has it.
 */
#include "packages/SetImportDestination.h"

#include "packages/PackageMediaEntryPath.h"

namespace tarvelo
{

namespace
{
juce::String legalNameOrEmpty (const juce::String& name)
{
    const auto stripped = name.removeCharacters ("\"#@,;:<>*^|?\\/").trim();
    bool printable = false;
    for (auto c : stripped)
        printable = printable || (c >= 0x20 && c != 0x7f && ! juce::CharacterFunctions::isWhitespace (c));
    return printable ? makeLegalPackageFileName (stripped).trim() : juce::String();
}

// Bounded only so a folder that cannot be listed cannot spin for ever.
constexpr int maxImportNumber = 100000;
} // namespace

juce::String importedSetBaseName (const juce::String& setName, const juce::File& packageFile)
{
    const auto packageName = packageFile.getFileNameWithoutExtension();
    auto base = legalNameOrEmpty (setName.isNotEmpty() ? setName : packageName);
    if (base.isEmpty())
        base = legalNameOrEmpty (packageName);
    return base.isNotEmpty() ? base : juce::String ("Imported Set");
}

juce::File chooseImportedSetDestination (const juce::String& setName, const juce::File& packageFile,
                                         const juce::File& importFolder)
{
    const auto base = importedSetBaseName (setName, packageFile);
    auto inFolder = [&importFolder] (const juce::String& name)
    {
        // Joined as text: the name never climbs out through getChildFile's rules.
        return juce::File (importFolder.getFullPathName() + "/" + name);
    };
    auto candidate = inFolder (base + ".tarvelo");
    // With "Live.tarvelo" and "Live (imported 2).tarvelo" present, the loop stops at "Live
    // (imported 3).tarvelo".
    for (int n = 2; candidate.exists() && n <= maxImportNumber; ++n)
        candidate = inFolder (base + " (imported " + juce::String (n) + ").tarvelo");
    // A candidate whose parent is not the import folder itself is given up for the fixed name,
    // numbered the same way.
    if (candidate.getParentDirectory() != importFolder)
    {
        candidate = inFolder ("Imported Set.tarvelo");
        for (int n = 2; candidate.exists() && n <= maxImportNumber; ++n)
            candidate = inFolder ("Imported Set (imported " + juce::String (n) + ").tarvelo");
    }
    return candidate;
}

} // namespace tarvelo
