/*
 * Tests SetModel by making edits on a fresh model and comparing the state that results. Pads are
 * placed with putPad, and the text forms from bankSummary and padPlaces let one string check
 * content and order together. Refusals are checked through the return value, in places backed by
 * an unchanged content fingerprint. The last test also counts change messages, which arrive
 * asynchronously, so it creates and deletes the JUCE MessageManager around its cases.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::padPlaces;
using tarvelo::test::putPad;

namespace
{
// Writes one index/id/name entry for each Bank in list order. Index and id are both shown because
// they part ways after a removal: the Bank with id 3 can end up at index 1 and then reads 1/3/Bank
// 3.
juce::String bankSummary (const SetModel& model)
{
    juce::StringArray parts;
    for (auto& bank : model.banks)
        parts.add (juce::String (bank.index) + "/" + juce::String (bank.id) + "/" + bank.name);
    return parts.joinIntoString (" ");
}
} // namespace

// Default ids run one ahead of the indexes, 1 to 4 for indexes 0 to 3. The second half moves
// fields away from their defaults first, since a reset checked on untouched values would prove
// nothing.
TEST (SetModelTest, NewModelHoldsFourDefaultBanksAndNoPads)
{
    SetModel model;
    EXPECT_EQ (bankSummary (model), "0/1/Bank 1 1/2/Bank 2 2/3/Bank 3 3/4/Bank 4");
    EXPECT_EQ (model.banks[3].colour, bankPalette[3]);
    EXPECT_TRUE (model.carts.empty());
    EXPECT_EQ (model.nextCartId, 1);
    EXPECT_EQ (model.setId, "main");
    EXPECT_EQ (model.cartDefaults.concurrency, CartConcurrency::single);

    // A reset keeps the identity but drops content and Set defaults.
    model.stableSetId = "set-uuid";
    // Together with stableSetId this is the part that has to survive the reset; the edits that
    // follow have to be undone by it.
    model.displayNameDirty = true;
    model.routing = { 1, false };
    model.cartDefaults.playMode = CartPlayMode::toggle;
    model.keyboard = { "layout", true };
    putPad (model, 0, 0, "a");
    // The fifth Bank makes the reset shrink the list as well. Bank ids also start again at 1
    // instead of going on after the ones already used.
    model.addBank();
    model.resetToNewSet();
    EXPECT_EQ (bankSummary (model), "0/1/Bank 1 1/2/Bank 2 2/3/Bank 3 3/4/Bank 4");
    EXPECT_TRUE (model.carts.empty());
    EXPECT_EQ (model.nextCartId, 1);
    EXPECT_EQ (model.routing, SetOutputRoutingDefaults {});
    EXPECT_EQ (model.cartDefaults, SetCartDefaults {});
    EXPECT_EQ (model.keyboard, SetKeyboardOverride {});
    EXPECT_EQ (model.stableSetId, "set-uuid");
    EXPECT_TRUE (model.displayNameDirty);
}

TEST (SetModelTest, AddBankStopsAtFortyBanks)
{
    SetModel model;
    // A new model has indexes 0 to 3, so the first added Bank gets index 4 and the last one index
    // 39. The ASSERT ends the test at the first wrong index.
    for (int expected = 4; expected < 40; ++expected)
        ASSERT_EQ (model.addBank(), expected);

    EXPECT_EQ (model.banks.back().name, "Bank 40");
    EXPECT_EQ (model.banks.back().id, 40);
    // The palette has twenty colours and repeats: index 39 gives 39 % 20 = 19.
    EXPECT_EQ (model.banks.back().colour, bankPalette[19]);

    // Taken at the limit, so that the comparison after the refused call covers the content and not
    // just the number of Banks.
    const auto before = model.computeContentFingerprint();
    EXPECT_EQ (model.addBank(), -1);
    EXPECT_EQ (model.banks.size(), 40u);
    EXPECT_EQ (model.computeContentFingerprint(), before);
}

TEST (SetModelTest, RemoveBankKeepsFourBanksAndMovesLaterBanksDown)
{
    SetModel model;
    // With exactly four Banks a removal is refused even though the index exists.
    EXPECT_FALSE (model.removeBank (0));
    EXPECT_EQ (model.banks.size(), 4u);

    // The fifth Bank makes room for exactly one removal. Pads are spread over the Bank before the
    // removed one, the removed one itself and two later ones, so each outcome shows up.
    model.addBank();
    putPad (model, 0, 0, "a");
    putPad (model, 1, 0, "b");
    putPad (model, 1, 3, "c");
    putPad (model, 2, 5, "d");
    putPad (model, 4, 1, "e");

    // Five Banks exist here, so the minimum of four does not stand in the way; the refusal comes
    // from the missing index 9.
    EXPECT_FALSE (model.removeBank (9));
    ASSERT_TRUE (model.removeBank (1));

    // Later Banks move down one index and keep their ids and names; the removed
    // Bank's pads are gone and the others keep their order and slots.
    EXPECT_EQ (bankSummary (model), "0/1/Bank 1 1/3/Bank 3 2/4/Bank 4 3/5/Bank 5");
    // b and c go with the Bank at index 1. d moves from 2:5 to 1:5 and e from 4:1 to 3:1, while a
    // lies before the gap and stays.
    EXPECT_EQ (padPlaces (model), "a@0:0 d@1:5 e@3:1");

    EXPECT_FALSE (model.removeBank (0)); // back at four
}

// A reset Bank keeps its index but is otherwise a new Bank: it takes the next unused id and loses
// its stable id, fingerprint and package origin along with its pads.
TEST (SetModelTest, ResetBankRestoresDefaultsUnderANewId)
{
    SetModel model;
    // The fields set through this pointer all differ from a default Bank, so a value that the
    // reset left behind would fail a check below.
    auto* bank = model.findBank (0);
    bank->name = "Jingles";
    bank->gridRows = 8;
    bank->audioDefaults.gainDb = -6.0f;
    bank->midiNote = 36;
    bank->stableBankId = "bank-uuid";
    bank->bankFingerprint = "bankfp2:x";
    bank->sourcePackageId = "pkg";
    putPad (model, 0, 0, "a");
    putPad (model, 1, 0, "b");

    ASSERT_TRUE (model.resetBank (0));
    // Ids 1 to 4 are in use, so the reset Bank gets 5. It does not get its old id 1 back.
    const auto expected = makeDefaultBank (0, 5);
    const auto& reset = model.banks[0];
    EXPECT_EQ (reset.id, 5);
    EXPECT_EQ (reset.name, "Bank 1");
    EXPECT_EQ (reset.colour, expected.colour);
    EXPECT_EQ (reset.gridRows, 4);
    EXPECT_EQ (reset.audioDefaults, BankAudioDefaults {});
    EXPECT_EQ (reset.midiNote, -1);
    EXPECT_TRUE (reset.stableBankId.isEmpty());
    EXPECT_TRUE (reset.bankFingerprint.isEmpty());
    EXPECT_TRUE (reset.sourcePackageId.isEmpty());
    // Only the pad of the reset Bank is gone; b in the next Bank keeps its place.
    EXPECT_EQ (padPlaces (model), "b@1:0");

    // Index 4 is the first one past the four Banks, and the reset does not create a Bank there.
    EXPECT_FALSE (model.resetBank (4));
}

// A move exchanges the contents of two places, either of which may be empty. It is refused when
// both are empty, when they are the same place, when a Bank is missing or when a slot is negative.
TEST (SetModelTest, MoveCartMovesSwapsOrRefusesWithoutChange)
{
    const struct
    {
        const char* what;
        int fromBank, fromSlot, toBank, toSlot;
        // The expected return value. False also means that the content fingerprint has to stay the
        // same.
        bool moved;
        // The pads after the call, starting from a@0:0 b@0:1 c@1:0. Swapping a and b gives a@0:1
        // b@0:0: the listing keeps its order because the pads change places and not their position
        // in the list. A slot has no upper limit here, so 99 is accepted.
        const char* places;
    } cases[] = {
        { "to an empty place", 0, 0, 0, 7, true, "a@0:7 b@0:1 c@1:0" },
        { "onto another pad swaps", 0, 0, 0, 1, true, "a@0:1 b@0:0 c@1:0" },
        { "across Banks swaps", 0, 1, 1, 0, true, "a@0:0 b@1:0 c@0:1" },
        { "from an empty place pulls the target", 2, 4, 1, 0, true, "a@0:0 b@0:1 c@2:4" },
        { "beyond the grid", 0, 0, 3, 99, true, "a@3:99 b@0:1 c@1:0" },
        { "same place", 0, 0, 0, 0, false, "a@0:0 b@0:1 c@1:0" },
        { "two empty places", 2, 0, 3, 0, false, "a@0:0 b@0:1 c@1:0" },
        { "missing target Bank", 0, 0, 4, 0, false, "a@0:0 b@0:1 c@1:0" },
        { "missing source Bank", -1, 0, 0, 0, false, "a@0:0 b@0:1 c@1:0" },
        { "negative target slot", 0, 0, 0, -1, false, "a@0:0 b@0:1 c@1:0" },
        { "negative target slot onto nothing", 1, 0, 2, -3, false, "a@0:0 b@0:1 c@1:0" },
        { "negative source slot", 0, -1, 0, 0, false, "a@0:0 b@0:1 c@1:0" },
    };
    for (auto& c : cases)
    {
        SetModel model;
        // The reference is kept so that the address of the record can be compared after the move.
        auto& a = putPad (model, 0, 0, "a");
        putPad (model, 0, 1, "b");
        putPad (model, 1, 0, "c");
        const auto before = model.computeContentFingerprint();

        EXPECT_EQ (model.moveCart (c.fromBank, c.fromSlot, c.toBank, c.toSlot), c.moved) << c.what;
        EXPECT_EQ (padPlaces (model), c.places) << c.what;
        EXPECT_EQ (model.findCartById (a.id), &a) << c.what; // pads move in place, ids stay
        // A successful move changes the places, so the fingerprint is compared for refusals only.
        if (! c.moved)
        {
            EXPECT_EQ (model.computeContentFingerprint(), before) << c.what;
        }
    }
}

// Lookups by index or id return a pointer to the model's own record, or null when nothing matches.
// The address comparisons would catch a copy with equal content.
TEST (SetModelTest, LookupsScanInOrderAndReturnTheFirstMatch)
{
    SetModel model;
    auto& a = putPad (model, 1, 2, "a");
    EXPECT_EQ (model.findCart (1, 2), &a);
    EXPECT_EQ (model.findCart (1, 3), nullptr);
    EXPECT_EQ (model.findCart (7, 2), nullptr);
    EXPECT_EQ (model.findCartById (a.id), &a);
    EXPECT_EQ (model.findCartById (99), nullptr);
    EXPECT_EQ (model.findBank (2), &model.banks[2]);
    EXPECT_EQ (model.findBank (4), nullptr);

    // Two Banks with one index (only a damaged file can do that): the first
    // Bank wins, and the other Bank's pads are not found through the index.
    model.banks[2].index = 1;
    // Once banks[2] has index 1, no Bank has index 2. The pad's bankId is therefore set by hand,
    // which ties the pad to the second of the two Banks sharing index 1.
    putPad (model, 2, 0, "hidden").bankId = model.banks[2].id;
    EXPECT_EQ (model.findBank (1), &model.banks[1]);
    // Index 1 leads to banks[1], which has no pad in slot 0. The search does not go on to
    // banks[2], although its pad sits in that slot.
    EXPECT_EQ (model.findCart (1, 0), nullptr);

    // The lookup through a const model has to reach the same record.
    const SetModel& constModel = model;
    EXPECT_EQ (constModel.findCart (1, 2), &a);
}

// Callers may hold a reference to a pad while others are added or removed, so the addresses have
// to stay valid through both.
TEST (SetModelTest, GetOrCreateCartReusesPadsAndKeepsPointersValid)
{
    SetModel model;
    auto& first = model.getOrCreateCart (0, 3);
    EXPECT_EQ (first.id, 1);
    // The pad stores the Bank's id, which is 1 here, and not the index 0 that was passed in.
    EXPECT_EQ (first.bankId, 1);
    EXPECT_EQ (first.slot, 3);
    EXPECT_EQ (first.audio.fadeOutOverrideMs, 250);
    EXPECT_EQ (model.nextCartId, 2);

    // A second call for an occupied place returns the existing pad and uses up no id.
    EXPECT_EQ (&model.getOrCreateCart (0, 3), &first);
    EXPECT_EQ (model.nextCartId, 2);

    // The pad record stays where it is while the list grows around it.
    for (int slot = 0; slot < 200; ++slot)
        model.getOrCreateCart (1, slot);
    EXPECT_EQ (model.findCart (0, 3), &first);
    // The 200 new pads take ids 2 to 201, which leaves 202 as the next one.
    EXPECT_EQ (model.nextCartId, 202);

    // No Bank with that index: a pad outside every Bank.
    EXPECT_EQ (model.getOrCreateCart (9, 0).bankId, -1);

    model.removeCart (1, 5);
    EXPECT_EQ (model.findCart (1, 5), nullptr);
    EXPECT_EQ (model.findCart (0, 3), &first);
    model.removeCart (1, 500); // nothing there
    // One pad in Bank 0, 200 in Bank 1 and one outside the Banks make 202. The removal of 1:5
    // leaves 201, and the call for the empty slot 500 changes nothing.
    EXPECT_EQ (model.carts.size(), 201u);
}

// The lists are taken over without repair, and only nextCartId is worked out anew. A caller that
// needs at least four Banks has to see to that itself.
TEST (SetModelTest, ReplaceBanksAndCartsTakesTheListsAsGiven)
{
    SetModel model;
    std::vector<Bank> banks { makeDefaultBank (0, 10), makeDefaultBank (1, 11) };
    std::vector<Cart> carts (3);
    // The highest id sits in the middle, so neither the last pad nor the number of pads would give
    // the right next id.
    const int ids[] = { 3, 9, 4 };
    for (int i = 0; i < 3; ++i)
    {
        carts[(size_t) i].id = ids[i];
        carts[(size_t) i].bankId = 10;
        carts[(size_t) i].slot = i;
    }
    model.routing = { 1, false };

    model.replaceBanksAndCarts (std::move (banks), std::move (carts));
    // The vectors are handed over with std::move, and the caller must not count on their content
    // afterwards.
    EXPECT_TRUE (banks.empty());
    EXPECT_TRUE (carts.empty());
    EXPECT_EQ (model.banks.size(), 2u); // below four: not enforced here
    // The highest id plus one: 9 + 1 = 10.
    EXPECT_EQ (model.nextCartId, 10);
    // The pads keep the order of the given list.
    EXPECT_EQ (model.carts[1]->id, 9);
    // Routing is not part of the replacement and keeps the value set before it.
    EXPECT_EQ (model.routing.outputBus, 1);

    // With -4 as the only id, highest plus one would give -3. The next id does not fall below 1,
    // which keeps new ids positive.
    std::vector<Cart> negative (1);
    negative[0].id = -4;
    model.replaceBanksAndCarts ({}, std::move (negative));
    EXPECT_EQ (model.nextCartId, 1);
}

TEST (SetModelTest, SetCartDefaultsDiscardsEveryPlaybackOverride)
{
    SetModel model;
    // The overrides are set on one Bank and one pad, so both levels have something to lose when
    // the Set defaults change.
    model.banks[1].cartDefaults = { InheritState::override, CartPlayMode::piano, InheritState::override,
                                    CartBehavior::looped, InheritState::override, CartConcurrency::single };
    auto& pad = putPad (model, 1, 0, "a");
    pad.playback = { InheritState::override, CartPlayMode::toggle, InheritState::override,
                     CartBehavior::looped, InheritState::override, CartConcurrency::single };

    model.setCartDefaults ({ CartPlayMode::toggle, CartBehavior::looped, CartConcurrency::multi });
    // Banks go back to inheriting and also store the new Set values, so their stored values match
    // the Set.
    for (auto& bank : model.banks)
        EXPECT_EQ (bank.cartDefaults, (BankCartSettings { InheritState::inherit, CartPlayMode::toggle, InheritState::inherit,
                                                          CartBehavior::looped, InheritState::inherit, CartConcurrency::multi }));
    // The pad loses its override states but keeps its stored values: concurrency stays single
    // although the Set now says multi. While the state is inherit, that stored value has no
    // effect.
    EXPECT_EQ (pad.playback, (CartPlaybackSettings { InheritState::inherit, CartPlayMode::toggle, InheritState::inherit,
                                                     CartBehavior::looped, InheritState::inherit, CartConcurrency::single }));
}

// An override that equals the Set value is stored as inherit, and an inherited field takes the Set
// value whatever was passed with it. Storing the settings also clears the overrides of the pads in
// that Bank.
TEST (SetModelTest, SetBankCartSettingsStoresOnlyRealOverrides)
{
    SetModel model; // Set defaults: restart, normal, single
    auto& inBank = putPad (model, 2, 0, "a");
    inBank.playback.behaviorState = InheritState::override;
    auto& elsewhere = putPad (model, 0, 0, "b");
    // This pad sits in another Bank, and its override has to survive.
    elsewhere.playback.behaviorState = InheritState::override;

    const BankCartSettings given { InheritState::override, CartPlayMode::restart,  // equals the Set: inherits
                                   InheritState::inherit, CartBehavior::looped,    // inherits: takes the Set value
                                   (InheritState) 4, CartConcurrency::multi };     // unknown state kept
    ASSERT_TRUE (model.setBankCartSettings (2, given));
    EXPECT_EQ (model.banks[2].cartDefaults, (BankCartSettings { InheritState::inherit, CartPlayMode::restart,
                                                                InheritState::inherit, CartBehavior::normal,
                                                                (InheritState) 4, CartConcurrency::multi }));
    EXPECT_EQ (inBank.playback.behaviorState, InheritState::inherit);
    EXPECT_EQ (elsewhere.playback.behaviorState, InheritState::override);

    // Piano differs from the Set's restart, so the override is stored. The fields left out of the
    // braces keep their initial values.
    ASSERT_TRUE (model.setBankCartSettings (2, { InheritState::override, CartPlayMode::piano }));
    EXPECT_EQ (model.banks[2].cartDefaults.playModeState, InheritState::override);
    EXPECT_EQ (model.banks[2].cartDefaults.playModeOverride, CartPlayMode::piano);

    EXPECT_FALSE (model.setBankCartSettings (4, given));
}

// The given routing is normalised first and compared with the Set afterwards. Bus 4 without cue
// becomes { 0, false }, which equals the Set and is stored as inherit; bus 3 with cue becomes { 0,
// true }, which differs and stays an override.
TEST (SetModelTest, SetBankRoutingOverridesOnlyWhenItDiffersFromTheSet)
{
    const struct
    {
        SetOutputRoutingDefaults set;
        int mode, bus;
        bool cue;
        // With mode 0 the Bank still stores a bus and a cue, namely those of the Set.
        int expectedMode, expectedBus;
        bool expectedCue;
    } cases[] = {
        { { 0, false }, 1, 1, true, 1, 1, false },  // headphones drop the cue
        { { 0, false }, 1, 0, false, 0, 0, false }, // same as the Set: inherit
        { { 0, false }, 1, 4, false, 0, 0, false }, // matrix bus normalises to master
        { { 0, false }, 1, 3, true, 1, 0, true },
        { { 0, true }, 0, 1, false, 0, 0, true },   // inherit stores the Set routing
        { { 1, false }, 2, 0, true, 0, 1, false },  // mode 2 is no override
    };
    for (auto& c : cases)
    {
        SetModel model;
        // The Set routing goes in before the pads are placed, because this call would reset their
        // overrides.
        model.setOutputRoutingDefaults (c.set);
        auto& pad = putPad (model, 1, 0, "a");
        // The pad starts with an override of its own, which setting the Bank's routing has to
        // remove.
        pad.routingMode = 1;
        pad.outputBus = 5;
        auto& other = putPad (model, 0, 0, "b");
        other.routingMode = 1;
        other.outputBus = 4;

        ASSERT_TRUE (model.setBankRouting (1, c.mode, c.bus, c.cue));
        const auto& bank = model.banks[1];
        EXPECT_EQ (bank.defaultRoutingMode, c.expectedMode) << c.bus;
        EXPECT_EQ (bank.defaultOutputBus, c.expectedBus) << c.bus;
        EXPECT_EQ (bank.defaultCueToHeadphones, c.expectedCue) << c.bus;
        // The Bank's pads inherit and carry the Bank's routing; other pads keep theirs.
        EXPECT_EQ (pad.routingMode, 0);
        EXPECT_EQ (pad.outputBus, c.expectedBus);
        EXPECT_EQ (pad.cueToHeadphones, c.expectedCue);
        // Bus 4 also shows that the pads of other Banks are not normalised along the way.
        EXPECT_EQ (other.outputBus, 4);
    }
    SetModel model;
    EXPECT_FALSE (model.setBankRouting (4, 1, 1, false));
}

// New Set routing clears the overrides of Banks and pads, and the normalised values are copied
// down to both.
TEST (SetModelTest, SetOutputRoutingDefaultsNormalisesAndReachesEveryPad)
{
    SetModel model;
    model.banks[2].defaultRoutingMode = 1;
    model.banks[2].defaultOutputBus = 1;
    auto& pad = putPad (model, 2, 0, "a");
    pad.routingMode = 1;
    pad.outputBus = 5; // a matrix override does not survive

    // Bus 3 becomes master and the cue is kept, so { 3, true } is stored as { 0, true }.
    model.setOutputRoutingDefaults ({ 3, true });
    EXPECT_EQ (model.routing, (SetOutputRoutingDefaults { 0, true }));
    for (auto& bank : model.banks)
    {
        EXPECT_EQ (bank.defaultRoutingMode, 0);
        EXPECT_EQ (bank.defaultOutputBus, 0);
        EXPECT_TRUE (bank.defaultCueToHeadphones);
    }
    EXPECT_EQ (pad.routingMode, 0);
    EXPECT_EQ (pad.outputBus, 0);
    EXPECT_TRUE (pad.cueToHeadphones);

    // On bus 1 the cue is dropped, so { 1, true } is stored as { 1, false }. The pad follows
    // although it was already inheriting.
    model.setOutputRoutingDefaults ({ 1, true });
    EXPECT_EQ (model.routing, (SetOutputRoutingDefaults { 1, false }));
    EXPECT_EQ (pad.outputBus, 1);
    EXPECT_FALSE (pad.cueToHeadphones);
}

TEST (SetModelTest, RenameBankTrimsAndRefusesEmptyNames)
{
    SetModel model;
    EXPECT_TRUE (model.renameBank (1, "  Jingles \t"));
    EXPECT_EQ (model.banks[1].name, "Jingles");
    // The name is wrapped in whitespace outside ASCII, which trimming has to remove as well.
    // CharPointer_UTF8 is needed because a juce::String built from a plain char pointer expects
    // ASCII.
    EXPECT_TRUE (model.renameBank (2, juce::String (juce::CharPointer_UTF8 ("\xc2\xa0Intro\xe3\x80\x80"))));
    EXPECT_EQ (model.banks[2].name, "Intro");

    // A name that is empty after trimming is refused, and the Bank keeps the name it had.
    EXPECT_FALSE (model.renameBank (1, "   "));
    EXPECT_FALSE (model.renameBank (1, ""));
    EXPECT_FALSE (model.renameBank (9, "Name"));
    EXPECT_EQ (model.banks[1].name, "Jingles");
}

// An accepted structural edit leads to one message and a refused one to none. getOrCreateCart and
// removeCart send nothing even when they change the list, so code that relies on messages does not
// hear of them.
TEST (SetModelTest, StructuralEditsSendOneChangeMessageAndRefusalsNone)
{
    // Change messages are delivered through the message queue, so the manager has to exist before
    // the first edit.
    juce::MessageManager::getInstance();
    using Edit = std::function<void (SetModel&)>;
    // The optional prepare step brings the model into the state an edit needs: removeBank is
    // accepted only after a fifth Bank has been added.
    const struct { const char* what; Edit edit; int messages; Edit prepare = {}; } cases[] = {
        { "resetToNewSet", [] (SetModel& m) { m.resetToNewSet(); }, 1 },
        { "replaceBanksAndCarts", [] (SetModel& m) { m.replaceBanksAndCarts ({}, {}); }, 1 },
        { "setCartDefaults", [] (SetModel& m) { m.setCartDefaults ({}); }, 1 },
        { "setBankCartSettings", [] (SetModel& m) { m.setBankCartSettings (0, {}); }, 1 },
        { "setBankCartSettings refused", [] (SetModel& m) { m.setBankCartSettings (8, {}); }, 0 },
        { "setOutputRoutingDefaults", [] (SetModel& m) { m.setOutputRoutingDefaults ({}); }, 1 },
        { "setBankRouting", [] (SetModel& m) { m.setBankRouting (1, 1, 1, false); }, 1 },
        { "setBankRouting refused", [] (SetModel& m) { m.setBankRouting (8, 1, 1, false); }, 0 },
        { "moveCart", [] (SetModel& m) { m.moveCart (0, 0, 0, 1); }, 1 },
        { "moveCart refused", [] (SetModel& m) { m.moveCart (0, 0, 0, -1); }, 0 },
        { "addBank", [] (SetModel& m) { m.addBank(); }, 1 },
        { "renameBank", [] (SetModel& m) { m.renameBank (0, "x"); }, 1 },
        { "renameBank refused", [] (SetModel& m) { m.renameBank (0, " "); }, 0 },
        { "removeBank refused", [] (SetModel& m) { m.removeBank (0); }, 0 },
        { "removeBank", [] (SetModel& m) { m.removeBank (4); }, 1, [] (SetModel& m) { m.addBank(); } },
        { "resetBank", [] (SetModel& m) { m.resetBank (0); }, 1 },
        { "resetBank refused", [] (SetModel& m) { m.resetBank (5); }, 0 },
        { "getOrCreateCart", [] (SetModel& m) { m.getOrCreateCart (1, 1); }, 0 },
        { "removeCart", [] (SetModel& m) { m.removeCart (0, 0); }, 0 },
        { "fingerprints", [] (SetModel& m) { m.computeContentFingerprint(); m.computeBankFingerprint (m.banks[0]); }, 0 },
        { "several edits in a row", [] (SetModel& m) { m.addBank(); m.renameBank (0, "y"); m.setCartDefaults ({}); }, 1 },
    };
    for (auto& c : cases)
    {
        SetModel model;
        putPad (model, 0, 0, "a");
        // This runs before the listener is attached, so that the message count covers the edit
        // alone.
        if (c.prepare)
            c.prepare (model);
        tarvelo::test::ChangeCounter counter;
        model.addChangeListener (&counter);
        c.edit (model);
        // Messages are still pending when the edit returns, and without this call the counter
        // would stay at 0. Several edits before the delivery merge into a single message.
        tarvelo::test::deliverPendingMessages();
        EXPECT_EQ (counter.count, c.messages) << c.what;
        // The counter is destroyed before the model, so it has to be taken off the listener list
        // first.
        model.removeChangeListener (&counter);
    }
    juce::MessageManager::deleteInstance();
}
