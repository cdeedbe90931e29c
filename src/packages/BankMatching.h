#pragma once

#include "model/SetRecords.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

// How an imported Bank is recognised among the open Set's Banks, the same
// in every preview and commit of the Bank imports. Each rule applies only
// when the imported value is not empty.

class SetModel;

// A Bank of the Set without cue pad records whose name is still a default
// one ("Bank 3"): a placeholder, which no imported Bank matches.
bool isPlaceholderBank (const SetModel& model, const Bank& bank);
// The Set's Banks an imported Bank may match: all but the placeholders.
std::vector<Bank> banksOpenToMatching (const SetModel& model);

// Names equal once trimmed and lower-cased.
bool bankNamesMatch (const juce::String& importedName, const juce::String& setBankName);

// Which rule matched: the values the Bank package plan stores.
enum class BankMatchKind
{
    none = 0,
    sameContent = 1,
    sameName = 2,
    sameIdentity = 3
};

struct BankMatch
{
    BankMatchKind kind = BankMatchKind::none;
    int position = -1; // in the list searched
};

// The first Bank matching by source identity, else by fingerprint, else by
// name (the first rule that finds one wins, and within it the first Bank).
BankMatch findMatchingBank (const std::vector<Bank>& setBanks, const juce::String& sourceStableBankId,
                            const juce::String& fingerprint, const juce::String& name);

// Whether any Bank matches by any of the three rules.
bool matchesExistingBank (const std::vector<Bank>& setBanks, const juce::String& sourceStableBankId,
                          const juce::String& fingerprint, const juce::String& name);

// Per imported Bank, which rules find a Bank of the Set; each imported Bank
// counts at most once per kind, and once in `any` when it matched at all.
struct BankDuplicateCounts
{
    int identity = 0, content = 0, name = 0, any = 0;
};

struct ImportedBankKeys
{
    juce::String sourceStableBankId, fingerprint, name;
};

BankDuplicateCounts countDuplicateBanks (const std::vector<Bank>& setBanks, const std::vector<ImportedBankKeys>& imported);

} // namespace tarvelo
