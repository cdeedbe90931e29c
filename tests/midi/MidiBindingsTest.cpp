#include "midi/MidiBindings.h"

#include <gtest/gtest.h>

#include <climits>

namespace tarvelo
{
namespace
{

struct ParseCase
{
    const char* text;
    std::vector<CcBinding> expected;
};

class ParseCcBindingsCases : public testing::TestWithParam<ParseCase>
{
};

TEST_P (ParseCcBindingsCases, ReadsTheSettingsText)
{
    EXPECT_EQ (parseCcBindings (GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P (
    Table, ParseCcBindingsCases,
    testing::Values (
        ParseCase { "", {} },
        ParseCase { "3,0,-1,36;19,2,7,-1;", { { 3, 0, -1, 36 }, { 19, 2, 7, -1 } } },
        // A continuous action never keeps a note; a controller wins over a note.
        ParseCase { "1,0,7,5;", { { 1, 0, 7, -1 } } },
        ParseCase { "2,0,7,5;", { { 2, 0, 7, -1 } } },
        // The first binding of an action wins.
        ParseCase { "2,0,-1,36;2,0,-1,37;", { { 2, 0, -1, 36 } } },
        // Nothing to bind, action 0, three fields without a controller.
        ParseCase { "2,0,-1,-1;", {} },
        ParseCase { "0,0,7,-1;", {} },
        ParseCase { "2,0,-1;", {} },
        ParseCase { ";;2,1,-1,36;", { { 2, 1, -1, 36 } } },
        // Fewer than three fields; letters read as 0 (action 0 is dropped).
        ParseCase { "2,1;abc,1,2;", {} },
        // atoi-like reading: white space, a sign, digits up to the first other character.
        ParseCase { " 13x, +3 ,-1, 40junk;", { { 13, 3, -1, 40 } } },
        // Fields after the fourth are ignored; out-of-range values kept.
        ParseCase { "25,17,-1,60,99,100;", { { 25, 17, -1, 60 } } },
        // A field too large for an int saturates instead of wrapping.
        ParseCase { "2,0,99999999999999999999,-1;", { { 2, 0, INT_MAX, -1 } } },
        ParseCase { "3,0,-99999999999999999999,36;", { { 3, 0, INT_MIN, 36 } } }));

TEST (MidiBindingsText, SavingWritesEveryBindingTerminated)
{
    EXPECT_EQ (formatCcBindings (parseCcBindings (";;2,1,-1,36;")), "2,1,-1,36;");
    EXPECT_EQ (formatCcBindings ({ { 3, 0, -1, 36 }, { 0, 0, 5, -1 }, { 4, 0, -1, -1 }, { 19, 2, 7, -1 } }),
               "3,0,-1,36;19,2,7,-1;");
}

TEST (MidiBindingsText, AssigningReplacesTheActionsBindingOnly)
{
    std::vector<CcBinding> list { { 2, 0, -1, 36 }, { 3, 0, -1, 36 } };
    assignCcBinding (list, 2, { 0, 1, 7, 40 });
    EXPECT_EQ (list, (std::vector<CcBinding> { { 3, 0, -1, 36 }, { 2, 1, 7, -1 } }));
    assignCcBinding (list, 1, { 0, 0, -1, 50 }); // Master volume takes no note: nothing bound
    EXPECT_EQ (list.size(), 2u);
    assignCcBinding (list, 3, { 3, 0, -1, -1 }); // cleared
    EXPECT_EQ (list, (std::vector<CcBinding> { { 2, 1, 7, -1 } }));
}

TEST (MidiBindingsText, ActionNamesAndKinds)
{
    EXPECT_EQ (midiCcActionName (0), "(no action)");
    EXPECT_EQ (midiCcActionName (11), "Select bank 8");
    EXPECT_EQ (midiCcActionName (15), "Deck play / pause");
    EXPECT_EQ (midiCcActionName (19), "Deck volume");
    EXPECT_EQ (midiCcActionName (20), "?");
    EXPECT_EQ (midiCcActionName (-1), "?");
    for (int a : { 0, 1, 12, 18, 19 })
        EXPECT_FALSE (ccActionAcceptsNote (a)) << a;
    for (int a : { 2, 3, 4, 13, 16, 17 })
        EXPECT_TRUE (ccActionAcceptsNote (a)) << a;
}

TEST (MidiBindingsText, DisabledInputNamesAreLinesSorted)
{
    const auto names = linesToStringSet ("b\r\na\rc\n\nB");
    EXPECT_EQ (names, (std::set<juce::String> { "B", "a", "b", "c" }));
    EXPECT_EQ (stringSetToLines (names), "B\na\nb\nc");
    EXPECT_TRUE (linesToStringSet ("").empty());
}

} // namespace
} // namespace tarvelo
