// What a Bank package does to an open Set: a replace or merge finds its
// target by run-time token (a Bank that took the index meanwhile is left
// alone); merges fill only empty slots, one pad per slot; a collection's
// Banks never land on a Bank the same import placed, and a refusal midway
// gives the model back as it was.
#include "model/SetModel.h"
#include "packages/BankImportPlacement.h"
#include "packages/BankMatching.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarvelo;

namespace
{
// An empty `file` makes a pad without media, which merging treats differently from one with a
// file. Without a name, slot 3 becomes "pad3".
Cart pad (int slot, const juce::String& file, const juce::String& name = {})
{
    Cart cart;
    cart.slot = slot;
    cart.filePath = file;
    cart.name = name.isNotEmpty() ? name : "pad" + juce::String (slot);
    return cart;
}

// Copies a whole pad into the model but puts back the id and bankId the model gave it. Without
// that, the fixture's unset ids would overwrite them and the pad would no longer belong to its
// Bank.
void putInBank (SetModel& model, int bankIndex, const Cart& source)
{
    auto& cart = model.getOrCreateCart (bankIndex, source.slot);
    const auto id = cart.id;
    const auto bankId = cart.bankId;
    cart = source;
    cart.id = id;
    cart.bankId = bankId;
}

// Takes the id of a Bank, not its index; the two are separate numbers, and pads refer to the id.
int padsIn (const SetModel& model, int bankId)
{
    int count = 0;
    for (const auto& cart : model.carts)
        count += cart->bankId == bankId ? 1 : 0;
    return count;
}

void expectOnePadPerSlot (const SetModel& model)
{
    std::set<std::pair<int, int>> seen;
    // `insert` reports false for a pair already in the set, so the second pad on a slot fails here
    // with its Bank and slot named.
    for (const auto& cart : model.carts)
        EXPECT_TRUE (seen.insert ({ cart->bankId, cart->slot }).second) << "bank " << cart->bankId << " slot " << cart->slot;
}
} // namespace

TEST (BankImportPlacementTest, ReplaceKeepsTheTargetsPlaceAndIdentityAndFindsItByToken)
{
    SetModel model;
    model.resetToNewSet();
    auto& target = model.banks[1];
    target.name = " jingles";
    target.stableBankId = "keep-me";
    target.bankFingerprint = "old";
    // Copied as a value, so it can still be used after the Bank itself has been removed from the
    // list.
    const auto token = target.runtimeToken;
    putInBank (model, 1, pad (0, "/a.wav"));
    putInBank (model, 1, pad (23, "/b.wav"));
    putInBank (model, 2, pad (0, "/other.wav"));
    // Taken before the replace and used twice below: the new pads must get higher ids than this
    // one, and this pad in another Bank must keep its own.
    const int otherId = model.findCart (2, 0)->id;

    Bank imported;
    imported.name = "Jingles";
    imported.gridRows = 3;
    imported.colour = 0xFF00FF00;
    imported.sourcePackageId = "pkg";
    // The third pad has no file. A replace carries it all the same, hence a count of 3, where a
    // merge would leave it out.
    const auto outcome = replaceBankFromImport (model, token, imported, { pad (2, "/x.wav"), pad (5, "/y.wav"), pad (7, "") });
    ASSERT_TRUE (outcome.found);
    EXPECT_EQ (outcome.bankIndex, 1);
    EXPECT_EQ (outcome.bankName, " jingles");
    EXPECT_EQ (outcome.stableBankId, "keep-me");
    EXPECT_EQ (outcome.cartCount, 3);
    const auto* replaced = model.findBank (1);
    ASSERT_NE (replaced, nullptr);
    EXPECT_EQ (replaced->runtimeToken, token);
    EXPECT_EQ (replaced->name, " jingles");
    EXPECT_EQ (replaced->gridRows, 3);
    EXPECT_EQ (replaced->colour, 0xFF00FF00u);
    // The old fingerprint described the pads that have just been replaced, so it must not survive
    // them.
    EXPECT_TRUE (replaced->bankFingerprint.isEmpty());
    // Slot 23 was filled before and is not among the imported pads. It must be empty now, since a
    // replace removes the old pads instead of laying the new ones over them.
    EXPECT_EQ (model.findCart (1, 23), nullptr);
    ASSERT_NE (model.findCart (1, 5), nullptr);
    EXPECT_GT (model.findCart (1, 2)->id, otherId);
    EXPECT_EQ (model.findCart (2, 0)->id, otherId);
    EXPECT_EQ (padsIn (model, replaced->id), 3);

    // The Bank deleted and another at its index: nothing happens.
    ASSERT_GE (model.addBank(), 0);
    ASSERT_TRUE (model.removeBank (1));
    const auto before = model.carts.size();
    const auto gone = replaceBankFromImport (model, token, imported, { pad (0, "/z.wav") });
    EXPECT_FALSE (gone.found);
    EXPECT_EQ (model.carts.size(), before);
    // A merge looks up its target by the same token, so it must also find nothing rather than fill
    // the Bank now at that index.
    EXPECT_EQ (mergeBankFromImport (model, token, { pad (0, "/z.wav") }).found, false);
}

TEST (BankImportPlacementTest, MergeFillsOnlyEmptySlotsOnePadPerSlot)
{
    struct Case
    {
        const char* why;
        int rows, cols;
        std::vector<Cart> existing;
        std::vector<Cart> imported;
        int added, skipped, unassigned;
        std::vector<int> filledSlots; // slots holding an imported pad afterwards
    };
    std::vector<Cart> fullTen;
    for (int slot = 0; slot < 10; ++slot)
        fullTen.push_back (pad (slot, "/own" + juce::String (slot) + ".wav"));
    // In the first case slots 0 to 9 are taken and a 4 x 6 grid ends at slot 23. Slot 3 is
    // occupied and slot 24 outside, so two are skipped; 10 and 23 are added; the pad for 11 has no
    // file and counts as unassigned. A file-less pad already in the Set does not hold its slot,
    // and of two imported pads for one slot the first wins.
    const Case cases[] = {
        { "4 x 6 with 0..9 full", 4, 6, fullTen,
          { pad (3, "/i3.wav"), pad (10, "/i10.wav"), pad (23, "/i23.wav"), pad (24, "/i24.wav"), pad (11, "") },
          2, 2, 1, { 10, 23 } },
        { "0 x 0 holds one slot", 0, 0, {}, { pad (0, "/i0.wav"), pad (1, "/i1.wav") }, 1, 1, 0, { 0 } },
        { "a file-less record gives way", 4, 6, { pad (4, "") }, { pad (4, "/i4.wav") }, 1, 0, 0, { 4 } },
        { "a second pad for a slot this merge filled is skipped", 4, 6, {}, { pad (6, "/a.wav"), pad (6, "/b.wav") }, 1, 1,
          0, { 6 } },
        { "slot 24 of 4 x 6 is outside", 4, 6, {}, { pad (24, "/i.wav") }, 0, 1, 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        SetModel model;
        model.resetToNewSet();
        auto& target = model.banks[0];
        // The grid must be set before the merge, because it decides which slots exist at all.
        target.gridRows = c.rows;
        target.gridCols = c.cols;
        const auto token = target.runtimeToken;
        for (const auto& existing : c.existing)
            putInBank (model, 0, existing);
        const auto outcome = mergeBankFromImport (model, token, c.imported);
        ASSERT_TRUE (outcome.found);
        EXPECT_EQ (outcome.added, c.added);
        EXPECT_EQ (outcome.skipped, c.skipped);
        EXPECT_EQ (outcome.unassigned, c.unassigned);
        expectOnePadPerSlot (model);
        for (int slot : c.filledSlots)
        {
            const auto* cart = model.findCart (0, slot);
            ASSERT_NE (cart, nullptr) << slot;
            // Own pads use "/own" paths, so these two forms can only be imported pads. In the case
            // with two pads for slot 6, "/a.wav" must be there and not "/b.wav".
            EXPECT_TRUE (cart->filePath.startsWith ("/i") || cart->filePath == "/a.wav") << cart->filePath;
        }
        for (const auto& existing : c.existing)
            if (existing.filePath.isNotEmpty())
                EXPECT_EQ (model.findCart (0, existing.slot)->filePath, existing.filePath);
    }
}

TEST (BankImportPlacementTest, ACollectionFillsEmptyBanksThenAppendsAndNeverReusesItsOwn)
{
    SetModel model;
    model.resetToNewSet();
    while (model.banks.size() < 38)
        model.addBank();
    // Only the Banks at 5 and 20 are left without pads, so they are the ones the import may fill.
    for (auto& bank : model.banks)
        if (bank.index != 5 && bank.index != 20)
            putInBank (model, bank.index, pad (0, "/own.wav"));
    // A name and a MIDI note do not make a Bank occupied. It has no pads, so it is filled and
    // takes the imported name.
    model.banks[20].name = "Cues";
    model.banks[20].midiNote = 40;

    // Two empty Banks plus two that can still be appended before the Set reaches 40 make room for
    // four, not five.
    EXPECT_TRUE (model.canAddImportedBanks (4));
    EXPECT_FALSE (model.canAddImportedBanks (5));

    std::vector<Bank> banks (4);
    std::vector<std::vector<Cart>> carts (4);
    const char* names[] = { "Empty import", "Beds", "Jingles", "Spare" };
    for (int i = 0; i < 4; ++i)
    {
        banks[(size_t) i].name = names[i];
        // The first imported Bank brings no pads, so the Bank at 5 still looks empty after it has
        // been placed. The next one must go to 20 all the same.
        if (i > 0)
            carts[(size_t) i].push_back (pad (0, "/imp.wav"));
    }
    const auto outcome = placeImportedBanks (model, banks, carts);
    ASSERT_TRUE (outcome.ok) << outcome.reason;
    ASSERT_EQ (outcome.placements.size(), 4u);
    EXPECT_EQ (outcome.placements[0].bankIndex, 5);
    EXPECT_EQ (outcome.placements[1].bankIndex, 20); // not over the pad-less Bank this import placed
    EXPECT_EQ (outcome.placements[2].bankIndex, 38);
    EXPECT_EQ (outcome.placements[3].bankIndex, 39);
    EXPECT_EQ (model.banks.size(), 40u);
    EXPECT_EQ (model.findBank (5)->name, "Empty import");
    EXPECT_EQ (model.findBank (20)->name, "Beds");
    EXPECT_EQ (outcome.cartCount, 3);

    // A refusal midway (two pads on one slot in the third Bank) leaves the
    // Set as it was.
    SetModel small;
    small.resetToNewSet();
    // Fills the first Bank, so that placing starts with the Bank at index 1, the one checked at
    // the end.
    putInBank (small, 0, pad (0, "/own.wav"));
    const auto banksBefore = small.banks.size();
    const auto cartsBefore = small.carts.size();
    const auto firstToken = small.banks[1].runtimeToken;
    // The clash sits in the third Bank, so the refusal comes once there is earlier work to undo.
    std::vector<std::vector<Cart>> clash { { pad (0, "/a.wav") }, { pad (0, "/b.wav") }, { pad (1, "/c.wav"), pad (1, "/d.wav") } };
    const auto refused = placeImportedBanks (small, std::vector<Bank> (3), clash);
    EXPECT_FALSE (refused.ok);
    EXPECT_TRUE (refused.placements.empty());
    EXPECT_EQ (small.banks.size(), banksBefore);
    EXPECT_EQ (small.carts.size(), cartsBefore);
    // The token has to be the old one too: code that holds it must still find this Bank after the
    // refusal.
    EXPECT_EQ (small.banks[1].runtimeToken, firstToken);
    EXPECT_EQ (small.banks[1].name, "Bank 2");
}

TEST (BankImportPlacementTest, MatchingUsesIdentityThenContentThenOneNameComparison)
{
    std::vector<Bank> set (3);
    set[0].name = "Beds";
    set[0].bankFingerprint = "fp-shared";
    set[1].name = " jingles";
    set[1].stableBankId = "id-1";
    set[2].name = "Other";
    set[2].bankFingerprint = "fp-shared";

    // Spaces around the name and the case of its letters are ignored, so "Jingles " finds "
    // jingles".
    const auto byName = findMatchingBank (set, {}, {}, "Jingles ");
    EXPECT_EQ (byName.kind, BankMatchKind::sameName);
    EXPECT_EQ (byName.position, 1);
    // The unknown identity is passed over and the fingerprint decides, although the name would
    // match the Bank at 1. Two Banks share this fingerprint, and the first is taken.
    const auto byContent = findMatchingBank (set, "nope", "fp-shared", "Jingles");
    EXPECT_EQ (byContent.kind, BankMatchKind::sameContent);
    EXPECT_EQ (byContent.position, 0);
    EXPECT_EQ (findMatchingBank (set, "id-1", "fp-shared", "Beds").kind, BankMatchKind::sameIdentity);
    // A name of spaces only matches nothing, or unnamed Banks would be taken for one another.
    EXPECT_EQ (findMatchingBank (set, {}, {}, "   ").position, -1);
    // Identity and fingerprint are compared with their case, unlike names.
    EXPECT_FALSE (matchesExistingBank (set, "ID-1", "FP-SHARED", "Spare"));

    const auto counts = countDuplicateBanks (set, { { "id-1", "fp-shared", "x" }, { {}, {}, "OTHER" }, { {}, {}, "Spare" } });
    EXPECT_EQ (counts.identity, 1);
    EXPECT_EQ (counts.content, 1);
    EXPECT_EQ (counts.name, 1);
    // The first candidate matches by identity and by content but is one Bank, so `any` is 2
    // although the three counts add up to 3.
    EXPECT_EQ (counts.any, 2);
}
