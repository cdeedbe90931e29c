/*
 * Checks how a Bank from elsewhere enters a Set: placeImportedBank picks a place, gives the Bank
 * and its pads new ids, makes the name unique and moves the records in, or refuses and changes
 * nothing. An empty Bank is replaced before a new one is appended, up to 40 Banks.
 * canAddImportedBanks answers the room question beforehand, and uniqueImportedBankName supplies
 * the name. The helpers build foreign records and Sets filled to a chosen degree.
 */
#include "ModelTestSupport.h"
#include "model/ImportedBankPlacement.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::padPlaces;
using tarvelo::test::putPad;

namespace
{
// Id 77 and index 12 match nothing in the small Sets used here, so a value carried over by mistake
// shows up. The grid is 2 by 2, which makes slots above 3 lie outside it.
Bank importedBank (const juce::String& name)
{
    Bank bank;
    bank.id = 77;
    bank.index = 12;
    bank.name = name;
    bank.gridRows = 2;
    bank.gridCols = 2;
    bank.defaultRoutingMode = 1;
    bank.defaultOutputBus = 1;
    bank.stableBankId = "from-elsewhere";
    bank.lastFingerprintedAt = "2024-01-01T00:00:00Z";
    bank.bankFingerprint = "bankfp2:abc";
    bank.sourcePackageId = "pkg-1";
    return bank;
}

// Ids restart at 1 in each call and may clash with pads of the Set, so placement has to renumber
// them. The name carries the slot, which lets a test tell where a pad came from after its id has
// changed.
std::vector<Cart> importedPads (std::initializer_list<int> slots)
{
    std::vector<Cart> pads;
    int id = 1;
    for (int slot : slots)
    {
        Cart cart;
        cart.id = id++;
        cart.bankId = 77;
        cart.slot = slot;
        cart.name = "imp" + juce::String (slot);
        pads.push_back (cart);
    }
    return pads;
}

// A Set of n Banks, every one holding a pad, except the Bank at emptyIndex.
void fillSet (SetModel& model, int bankCount, int emptyIndex = -1)
{
    // A new SetModel already has four Banks, so a bankCount below 4 would still leave four.
    while ((int) model.banks.size() < bankCount)
        model.addBank();
    for (auto& bank : model.banks)
        if (bank.index != emptyIndex)
            putPad (model, bank.index, 0, "own");
}
} // namespace

TEST (ImportedBankPlacementTest, FillsEmptyBanksFirstWithFreshIds)
{
    SetModel model; // four empty default Banks, ids 1..4
    auto first = placeImportedBank (model, importedBank ("Hits"), importedPads ({ 0, 3 }));
    ASSERT_TRUE (first.ok) << first.reason;
    EXPECT_EQ (first.bankIndex, 0);
    EXPECT_EQ (first.bankId, 5);
    EXPECT_EQ (first.bankName, "Hits");
    EXPECT_EQ (first.cartCount, 2);
    EXPECT_TRUE (first.reason.isEmpty());

    const auto& placed = model.banks[0];
    // The new id is one above the largest in the Set, 4 + 1, and not the imported 77.
    EXPECT_EQ (placed.id, 5);
    EXPECT_EQ (placed.index, 0);
    // The foreign identity and the fingerprint time are dropped, while the content fingerprint and
    // the package id travel with the Bank.
    EXPECT_TRUE (placed.stableBankId.isEmpty());
    EXPECT_TRUE (placed.lastFingerprintedAt.isEmpty());
    EXPECT_EQ (placed.bankFingerprint, "bankfp2:abc");
    EXPECT_EQ (placed.sourcePackageId, "pkg-1");
    EXPECT_EQ (placed.defaultRoutingMode, 1); // settings placed as they come
    EXPECT_EQ (placed.gridRows, 2);
    EXPECT_EQ (model.banks.size(), 4u);
    // The pads must follow the Bank to its new id, or they would still point at 77.
    EXPECT_EQ (model.carts[0]->bankId, 5);

    auto second = placeImportedBank (model, importedBank ("Hits"), importedPads ({ 1 }));
    ASSERT_TRUE (second.ok);
    EXPECT_EQ (second.bankIndex, 1);
    EXPECT_EQ (second.bankId, 6);
    EXPECT_EQ (second.bankName, "Hits copy");

    // A Bank imported without pads stays empty and is reused next time.
    auto bare = placeImportedBank (model, importedBank ("Bare"), {});
    ASSERT_TRUE (bare.ok);
    EXPECT_EQ (bare.bankIndex, 2);
    auto reuse = placeImportedBank (model, importedBank ("Bare"), importedPads ({ 0 }));
    ASSERT_TRUE (reuse.ok);
    EXPECT_EQ (reuse.bankIndex, 2);
    EXPECT_EQ (reuse.bankName, "Bare"); // the replaced Bank does not clash
    // The Bank replaced here had id 7, which is not handed out again.
    EXPECT_EQ (model.banks[2].id, 8);
}

TEST (ImportedBankPlacementTest, PlacementTable)
{
    struct Case
    {
        const char* what;
        int bankCount, emptyIndex;
        std::vector<int> slots;
        bool ok;
        int index;
    };
    // Both malformed inputs run against a Set with an empty Bank at index 2, so their refusal
    // cannot come from a lack of room. Slot 250 is accepted although the grid has four slots; only
    // negative and repeated slots are turned down.
    const Case cases[] = {
        { "40 full Banks refuse", 40, -1, { 0 }, false, -1 },
        { "40 Banks with one empty take its place", 40, 17, { 0, 1 }, true, 17 },
        { "39 full Banks grow to 40", 39, -1, { 0 }, true, 39 },
        { "slots outside the grid are placed as they come", 5, -1, { 3, 250 }, true, 5 },
        { "two pads on one slot refuse", 5, 2, { 4, 1, 4 }, false, -1 },
        { "a negative slot refuses", 5, 2, { 0, -1 }, false, -1 },
    };
    for (auto& c : cases)
    {
        SetModel model;
        fillSet (model, c.bankCount, c.emptyIndex);
        // Three pictures of the Set are taken because each can reveal something different: its
        // content, the order and places of the pads, and the counter for new pad ids.
        const auto beforeFingerprint = model.computeContentFingerprint();
        const auto beforePlaces = padPlaces (model);
        const int beforeNextCartId = model.nextCartId;

        std::vector<int> slots = c.slots;
        std::vector<Cart> pads;
        // One call per slot means that each pad arrives with id 1, so the case with slots 0 and 1
        // also covers imported pads that share an id.
        for (int slot : slots)
            pads.push_back (importedPads ({ slot })[0]);
        auto bank = importedBank ("Imported");

        const auto result = placeImportedBank (model, std::move (bank), std::move (pads));
        EXPECT_EQ (result.ok, c.ok) << c.what;
        EXPECT_EQ (result.bankIndex, c.index) << c.what;
        // The count is that of the pads offered, also when the import is refused.
        EXPECT_EQ (result.cartCount, (int) c.slots.size()) << c.what;
        if (c.ok)
        {
            EXPECT_TRUE (result.reason.isEmpty()) << c.what;
            // Every pad arrives, on its own slot.
            for (int slot : c.slots)
            {
                const auto* pad = model.findCart (c.index, slot);
                ASSERT_NE (pad, nullptr) << c.what << " slot " << slot;
                EXPECT_EQ (pad->name, "imp" + juce::String (slot)) << c.what;
            }
        }
        else
        {
            // Refused whole: the Set is as it was, the records are the caller's still.
            EXPECT_TRUE (result.reason.isNotEmpty()) << c.what;
            EXPECT_EQ (result.bankId, -1) << c.what;
            EXPECT_EQ (model.computeContentFingerprint(), beforeFingerprint) << c.what;
            EXPECT_EQ (padPlaces (model), beforePlaces) << c.what;
            EXPECT_EQ (model.nextCartId, beforeNextCartId) << c.what;
            // std::move is only a cast, so bank and pads can still be read here: a refusal must
            // come before anything is taken out of them.
            EXPECT_EQ (bank.name, "Imported") << c.what;
            EXPECT_EQ (pads.size(), c.slots.size()) << c.what;
        }
    }
}

TEST (ImportedBankPlacementTest, RenumbersPadsAfterTheLargestId)
{
    SetModel model;
    auto& own = putPad (model, 0, 0, "own");
    // The id is raised by hand, behind the model's counter. The new ids 18 and 19 show that
    // placement looks at the ids in use.
    own.id = 17;
    const auto result = placeImportedBank (model, importedBank ("X"), importedPads ({ 5, 6 }));
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (model.findCart (result.bankIndex, 5)->id, 18);
    EXPECT_EQ (model.findCart (result.bankIndex, 6)->id, 19);
    EXPECT_EQ (model.nextCartId, 20);
    EXPECT_EQ (padPlaces (model), "own@0:0 imp5@1:5 imp6@1:6");
}

TEST (ImportedBankPlacementTest, CanAddImportedBanksCountsEmptyBanks)
{
    SetModel model;
    fillSet (model, 38, 5); // 38 Banks, one empty
    // One import takes the empty Bank and two are appended. A fourth would need a 41st Bank.
    EXPECT_TRUE (model.canAddImportedBanks (3));  // 2 + 38 = 40
    EXPECT_FALSE (model.canAddImportedBanks (4));
    EXPECT_TRUE (model.canAddImportedBanks (0));
    // Zero or a negative count asks for no room, so it fits.
    EXPECT_TRUE (model.canAddImportedBanks (-2));

    SetModel full;
    fillSet (full, 40);
    EXPECT_FALSE (full.canAddImportedBanks (1));
    EXPECT_TRUE (full.canAddImportedBanks (0));
}

TEST (ImportedBankPlacementTest, UniqueNamesCompareExactly)
{
    std::vector<Bank> banks { makeDefaultBank (0, 1), makeDefaultBank (1, 2), makeDefaultBank (2, 3) };
    banks[0].name = "Hits";
    banks[1].name = "Hits copy";
    banks[2].name = "Hits copy (2)";

    // The last argument is the index of the Bank about to be replaced, whose name counts as free;
    // -1 excludes none. With index 1 excluded, "Hits" is still taken but "Hits copy" is available.
    EXPECT_EQ (uniqueImportedBankName ("Hits", banks, -1), "Hits copy (3)");
    EXPECT_EQ (uniqueImportedBankName ("Hits", banks, 0), "Hits");
    EXPECT_EQ (uniqueImportedBankName ("Hits", banks, 1), "Hits copy");
    EXPECT_EQ (uniqueImportedBankName ("hits", banks, -1), "hits");
    EXPECT_EQ (uniqueImportedBankName ("Other", banks, -1), "Other");

    // Every candidate taken: the name comes back unchanged.
    std::vector<Bank> crowded { banks[0], banks[1] };
    // Numbered names run from (2) to (999). Together with "Hits" and "Hits copy" that makes 1000
    // Banks, which uses up the candidates and ends the search.
    for (int n = 2; n <= 999; ++n)
    {
        Bank b;
        b.index = n + 1;
        b.name = "Hits copy (" + juce::String (n) + ")";
        crowded.push_back (b);
    }
    EXPECT_EQ (uniqueImportedBankName ("Hits", crowded, -1), "Hits");
}
