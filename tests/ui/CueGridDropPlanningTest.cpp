/*
 * Table-driven checks of the planning behind a drop on the pad grid: which free slots are taken,
 * what the capacity prompt says, and which name a commit verdict has. Each test passes plain
 * numbers to one function and compares the result with fixed values, so no window or grid is
 * created. The tests share no state and can run in any order.
 */
#include "ui/cartwall/CueGridDropPlanning.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Builds a pad map of the given length with the listed pads marked as taken. The listed numbers
// index the vector unchecked, so each must lie between 0 and length - 1; occupancy (3, { 2 })
// gives false, false, true.
std::vector<bool> occupancy (int length, std::initializer_list<int> taken)
{
    std::vector<bool> bits ((size_t) length, false);
    for (auto t : taken)
        bits[(size_t) t] = true;
    return bits;
}

TEST (PickFreeSlotsTest, TakesFreePadsFromTheDropPointOnwardWithoutWrapping)
{
    struct Case
    {
        const char* what;
        int start, count;
        std::vector<bool> occupied;
        int wanted;
        std::vector<std::int32_t> slots;
        // Wanted items that got no pad. In each row the number of slots plus the overflow equals
        // wanted, with a negative wanted counted as 0.
        int overflow;
    };
    // In the second row pads 1 to 11 without 2 and 3 leave nine, so 20 wanted items overflow by
    // 11.
    const std::vector<Case> cases {
        { "skips occupied pads", 1, 12, occupancy (12, { 2, 3 }), 4, { 1, 4, 5, 6 }, 0 },
        { "runs out and reports overflow", 1, 12, occupancy (12, { 2, 3 }), 20, { 1, 4, 5, 6, 7, 8, 9, 10, 11 }, 11 },
        { "never uses pads before the start", 10, 12, occupancy (12, {}), 5, { 10, 11 }, 3 },
        { "start beyond the last pad", 12, 12, occupancy (12, {}), 3, {}, 3 },
        { "short occupancy counts the rest as free", 2, 8, occupancy (3, { 2 }), 3, { 3, 4, 5 }, 0 },
        { "start on an occupied pad", 0, 4, occupancy (4, { 0, 1 }), 2, { 2, 3 }, 0 },
        { "nothing wanted", 0, 4, occupancy (4, {}), 0, {}, 0 },
        { "negative wanted counts as nothing", 0, 4, occupancy (4, {}), -2, {}, 0 },
        { "negative start counts as 0", -5, 4, occupancy (4, { 0 }), 1, { 1 }, 0 },
        { "negative pad count has no pads", 0, -1, {}, 2, {}, 2 },
        { "full grid", 0, 3, occupancy (3, { 0, 1, 2 }), 1, {}, 1 },
    };
    for (const auto& c : cases)
    {
        const auto plan = pickFreeSlots (c.start, c.count, c.occupied, c.wanted);
        // The order of the slots counts too, since items are expected on ascending pads.
        EXPECT_THAT (plan.slots, ElementsAreArray (c.slots)) << c.what;
        EXPECT_EQ (plan.overflow, c.overflow) << c.what;
    }
}

TEST (PadDropCapacityPromptTest, TextsForEveryWordingAndCount)
{
    struct Case
    {
        int available, wanted, skipped;
        bool cueWording;
        const char* title;
        const char* message;
        std::vector<juce::String> buttons;
        bool canProceed;
    };
    // The number of extra items is wanted minus available: 3 wanted on 1 pad skips 2. Folders and
    // non-audio items have a sentence of their own, which is absent when skipped is 0. With no pad
    // left, and -3 counts as none, the only button is OK and the drop cannot proceed.
    const std::vector<Case> cases {
        { 1, 3, 2, true, "Only 1 Cue Pad is available",
          "Tarvelo will add the first 1 cue and skip 2 extra cues.\n\n2 folders/non-audio items will also be skipped."
          "\n\nContinue?",
          { "Add 1", "Cancel" }, true },
        { 0, 1, 0, false, "No Cue Pads are available", "1 playable file will not be imported.", { "OK" }, false },
        { 5, 6, 1, false, "Only 5 Cue Pads are available",
          "Tarvelo will import the first 5 playable files and skip 1 extra playable file.\n\n"
          "1 folder/non-audio item will also be skipped.\n\nContinue?",
          { "Import 5", "Cancel" }, true },
        { -3, 4, 1, true, "No Cue Pads are available",
          "4 cues will not be added.\n\n1 folder/non-audio item will also be skipped.", { "OK" }, false },
    };
    for (const auto& c : cases)
    {
        const auto prompt = buildPadDropCapacityPrompt (c.available, c.wanted, c.skipped, c.cueWording);
        EXPECT_EQ (prompt.title, c.title);
        EXPECT_EQ (prompt.message, c.message);
        EXPECT_EQ (std::vector<juce::String> (prompt.buttons.begin(), prompt.buttons.end()), c.buttons);
        EXPECT_EQ (prompt.canProceed, c.canProceed);
    }
}

TEST (PadDropCommitVerdictTest, NamesKnownVerdictsAndQuestionMarkOtherwise)
{
    std::vector<std::string> names;
    // Runs one value past each end of the known range 0 to 5, so -1 and 6 must both give the
    // question mark.
    for (int v = -1; v <= 6; ++v)
        names.emplace_back (padDropCommitVerdictName (v));
    EXPECT_THAT (names, ElementsAre ("?", "ok", "stale-generation", "bank-gone", "slot-taken", "cart-changed",
                                     "source-missing", "?"));
}

} // namespace
} // namespace tarvelo
