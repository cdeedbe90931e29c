/*
 * Finds which of a Set's Banks an imported Bank corresponds to, comparing source identity, content
 * fingerprint and name. banksOpenToMatching leaves out the placeholders, and the other functions
 * work on whatever list they are given. findMatchingBank stops at the first rule that succeeds,
 * while countDuplicateBanks tries all three.
 */
#include "packages/BankMatching.h"

#include "model/SetModel.h"

namespace tarvelo
{

bool isPlaceholderBank (const SetModel& model, const Bank& bank)
{
    if (model.hasCartsInBank (bank.id))
        return false;
    const auto name = bank.name.trim();
    const auto number = name.fromFirstOccurrenceOf (" ", false, false);
    // "bank 12" qualifies; "Bank", "Bank 3b" and "Bank  3" with two spaces do not. The isNotEmpty
    // test is needed because containsOnly is true for an empty string.
    return name.upToFirstOccurrenceOf (" ", false, false).equalsIgnoreCase ("Bank") && number.isNotEmpty()
           && number.containsOnly ("0123456789");
}

// Returns copies in model order. A position in this list is not an index into model.banks once a
// placeholder before it was left out.
std::vector<Bank> banksOpenToMatching (const SetModel& model)
{
    std::vector<Bank> open;
    for (const auto& bank : model.banks)
        if (! isPlaceholderBank (model, bank))
            open.push_back (bank);
    return open;
}

bool bankNamesMatch (const juce::String& importedName, const juce::String& setBankName)
{
    const auto imported = importedName.trim().toLowerCase();
    return imported.isNotEmpty() && imported == setBankName.trim().toLowerCase();
}

BankMatch findMatchingBank (const std::vector<Bank>& setBanks, const juce::String& sourceStableBankId,
                            const juce::String& fingerprint, const juce::String& name)
{
    // Each rule scans the whole list before the next one starts, so an identity match at position
    // 4 beats a name match at position 0.
    const auto first = [&] (auto&& matches, BankMatchKind kind) -> BankMatch
    {
        for (size_t i = 0; i < setBanks.size(); ++i)
            if (matches (setBanks[i]))
                return { kind, (int) i };
        return {};
    };
    if (sourceStableBankId.isNotEmpty())
        if (auto found = first ([&] (const Bank& b) { return b.stableBankId == sourceStableBankId; },
                                BankMatchKind::sameIdentity);
            found.position >= 0)
            return found;
    if (fingerprint.isNotEmpty())
        if (auto found = first ([&] (const Bank& b) { return b.bankFingerprint == fingerprint; },
                                BankMatchKind::sameContent);
            found.position >= 0)
            return found;
    // Needs no guard for an empty name, as bankNamesMatch refuses one.
    return first ([&] (const Bank& b) { return bankNamesMatch (name, b.name); }, BankMatchKind::sameName);
}

bool matchesExistingBank (const std::vector<Bank>& setBanks, const juce::String& sourceStableBankId,
                          const juce::String& fingerprint, const juce::String& name)
{
    return findMatchingBank (setBanks, sourceStableBankId, fingerprint, name).position >= 0;
}

BankDuplicateCounts countDuplicateBanks (const std::vector<Bank>& setBanks, const std::vector<ImportedBankKeys>& imported)
{
    BankDuplicateCounts counts;
    for (const auto& keys : imported)
    {
        bool identity = false, content = false, name = false;
        for (const auto& bank : setBanks)
        {
            // The flags may come from different Banks of the Set. An imported Bank matching one by
            // fingerprint and another by name adds 1 to content, name and any, so the three kinds
            // can sum to more than any.
            identity = identity || (keys.sourceStableBankId.isNotEmpty() && keys.sourceStableBankId == bank.stableBankId);
            content = content || (keys.fingerprint.isNotEmpty() && keys.fingerprint == bank.bankFingerprint);
            name = name || bankNamesMatch (keys.name, bank.name);
        }
        counts.identity += identity ? 1 : 0;
        counts.content += content ? 1 : 0;
        counts.name += name ? 1 : 0;
        counts.any += (identity || content || name) ? 1 : 0;
    }
    return counts;
}

} // namespace tarvelo
