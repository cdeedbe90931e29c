/*
 * Checks the initial values of the Set's plain records and the free functions that turn stored
 * settings into effective ones. Playback and routing resolve from pad to Bank to Set, while audio
 * stops at the Bank and falls back to neutral defaults. The tables mix normal values with
 * out-of-range numbers, NaN and unknown enum values, because each of these must still give a
 * defined result.
 */
#include "model/EffectiveCartAudio.h"
#include "model/SetRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvelo;

namespace
{
// NaN is unequal to everything including itself, so a range check made of comparisons alone cannot
// be relied on to catch it. The cases below expect 0 dB for it and not one of the limits.
constexpr float nanDb = std::numeric_limits<float>::quiet_NaN();
constexpr auto inh = InheritState::inherit;
constexpr auto ovr = InheritState::override;
}

// A record built without arguments belongs to nothing yet: -1 stands for no id, no Bank and no
// MIDI note.
TEST (SetRecordsTest, NewRecordsStartAtTheirInitialValues)
{
    const Cart cart;
    EXPECT_EQ (cart.id, -1);
    EXPECT_EQ (cart.bankId, -1);
    EXPECT_EQ (cart.audio.fadeOutOverrideMs, 250);
    EXPECT_EQ (cart.colour, 0xFF2E2E33u);
    EXPECT_EQ (cart.midiNote, -1);
    EXPECT_EQ (cart.trimEndMs, -1);
    EXPECT_EQ (cart.lufsDb, -200.0f);
    EXPECT_TRUE (cart.normalisationEnabled);
    EXPECT_EQ (cart.audio, CartAudioSettings {});
    EXPECT_EQ (cart.audio.gainState, inh);
    EXPECT_EQ (cart.playback.playModeState, inh);
    // The stored value is multi while the Set default below is single. As the new pad inherits,
    // its own value has no effect and it plays as single under a default Set.
    EXPECT_EQ (cart.playback.concurrencyOverride, CartConcurrency::multi);

    const Bank bank;
    // A bare Bank has this fixed colour; the palette colour comes from makeDefaultBank.
    EXPECT_EQ (bank.colour, 0xFFE23B36u);
    EXPECT_EQ (bank.autoColourMode, AutoColourMode::paletteCycle);
    // In order: gain in dB, fade-in and fade-out in milliseconds.
    EXPECT_EQ (bank.audioDefaults, (BankAudioDefaults { 0.0f, 0, 250 }));

    EXPECT_EQ (SetCartDefaults {}.concurrency, CartConcurrency::single);
}

TEST (SetRecordsTest, DefaultBankNameAndPaletteColourRepeatEveryTwentyBanks)
{
    // Names count on while colours start over: index 20 is Bank 21 but has the colour of index 0,
    // and 39 that of index 19.
    const struct { int index; const char* name; juce::uint32 colour; } cases[] = {
        { 0, "Bank 1", 0xFFD95252 },  { 3, "Bank 4", 0xFFD9CB52 },  { 19, "Bank 20", 0xFFD9527A },
        { 20, "Bank 21", 0xFFD95252 }, { 25, "Bank 26", 0xFF95D952 }, { 39, "Bank 40", 0xFFD9527A },
    };
    for (auto& c : cases)
    {
        // The id 77 has nothing to do with the index, which shows that name and colour depend on
        // the index alone.
        const auto bank = makeDefaultBank (c.index, 77);
        EXPECT_EQ (bank.name, c.name);
        EXPECT_EQ (bank.colour, c.colour) << c.index;
        EXPECT_EQ (bank.index, c.index);
        EXPECT_EQ (bank.id, 77);
        EXPECT_EQ (bank.gridRows, 4);
        EXPECT_EQ (bank.gridCols, 6);
    }
    // Negative indexes wrap from the end: -1 gives entry 19 and -20 gives entry 0. The plain %
    // operator would yield -1 for the first, which is no valid array index.
    EXPECT_EQ (bankPaletteColour (-1), 0xFFD9527Au);
    EXPECT_EQ (bankPaletteColour (-20), 0xFFD95252u);
}

// Writing always yields a valid text, because a number without a name gets the text of value 0.
// Reading is strict and returns no value for an unknown text.
TEST (SetRecordsTest, TextFormsRoundTripAndUnknownNumbersWriteTheZeroText)
{
    EXPECT_EQ (toText (CartPlayMode::piano), "piano");
    EXPECT_EQ (toText (CartPlayMode::toggle), "toggle");
    EXPECT_EQ (toText ((CartPlayMode) 7), "restart");
    EXPECT_EQ (toText (CartBehavior::looped), "looped");
    EXPECT_EQ (toText ((CartBehavior) -1), "normal");
    EXPECT_EQ (toText (CartConcurrency::single), "single");
    EXPECT_EQ (toText ((CartConcurrency) 2), "multi");
    EXPECT_EQ (toText (InheritState::override), "override");
    EXPECT_EQ (toText ((InheritState) 5), "inherit");

    // Values that have a name must come back unchanged after being written and read.
    for (auto m : { CartPlayMode::restart, CartPlayMode::piano, CartPlayMode::toggle })
        EXPECT_EQ (cartPlayModeFromText (toText (m)), m);
    for (auto b : { CartBehavior::normal, CartBehavior::looped })
        EXPECT_EQ (cartBehaviorFromText (toText (b)), b);
    for (auto c : { CartConcurrency::multi, CartConcurrency::single })
        EXPECT_EQ (cartConcurrencyFromText (toText (c)), c);
    for (auto s : { inh, ovr })
        EXPECT_EQ (inheritStateFromText (toText (s)), s);

    // Only the exact texts are accepted; the reader picks its own default.
    for (auto* text : { "", "Piano", " piano", "1", "loop" })
    {
        // Nothing is trimmed, case-folded or read as a number, so " piano", "Piano" and "1" are
        // all rejected.
        EXPECT_FALSE (cartPlayModeFromText (text).has_value()) << text;
        EXPECT_FALSE (cartBehaviorFromText (text).has_value()) << text;
    }
    EXPECT_FALSE (inheritStateFromText ("Override").has_value());
    EXPECT_FALSE (cartConcurrencyFromText ("SINGLE").has_value());
}

// A state other than override counts as inherit. The chosen value is then limited to -60 to 12 dB
// for gain and 0 to 5000 ms for fades, whether it came from the pad or the Bank.
TEST (SetRecordsTest, EffectiveAudioResolvesThroughTheBankAndClamps)
{
    const struct
    {
        const char* what;
        CartAudioSettings cart;
        BankAudioDefaults bank;
        // Gain, fade-in and fade-out, then one flag for each that tells whether the pad overrides
        // it. Fade overrides of -5 and 7000 become 0 and 5000, and their flags stay true although
        // the values were limited.
        EffectiveCartAudio expected;
    } cases[] = {
        { "gain override above range", { ovr, 20.0f, inh, 0, inh, 0 }, {}, { 12.0f, 0, 250, true, false, false } },
        { "gain override exactly 12", { ovr, 12.0f }, {}, { 12.0f, 0, 250, true } },
        { "gain override below range", { ovr, -80.0f }, {}, { -60.0f, 0, 250, true } },
        { "gain override exactly -60", { ovr, -60.0f }, {}, { -60.0f, 0, 250, true } },
        { "NaN gain override", { ovr, nanDb }, {}, { 0.0f, 0, 250, true } },
        { "infinite gain override", { ovr, -INFINITY }, {}, { -60.0f, 0, 250, true } },
        { "inherit Bank gain", { inh, 5.0f }, { -6.0f, 0, 250 }, { -6.0f, 0, 250 } },
        { "inherit Bank gain below range", {}, { -80.0f, 0, 250 }, { -60.0f, 0, 250 } },
        { "NaN Bank gain", {}, { nanDb, 0, 250 }, { 0.0f, 0, 250 } },
        { "gain state 2 inherits", { (InheritState) 2, 9.0f }, { -3.0f, 0, 250 }, { -3.0f, 0, 250 } },
        { "fade overrides clamp", { inh, 0.0f, ovr, -5, ovr, 7000 }, {}, { 0.0f, 0, 5000, false, true, true } },
        { "fade-out override 9000", { inh, 0.0f, inh, 0, ovr, 9000 }, {}, { 0.0f, 0, 5000, false, false, true } },
        { "fades inherit Bank", { inh, 0.0f, inh, 700, inh, 10 }, { 0.0f, 120, 900 }, { 0.0f, 120, 900 } },
        { "Bank fades clamp", {}, { 0.0f, -1, 6000 }, { 0.0f, 0, 5000 } },
        { "fade state 5 inherits", { inh, 0.0f, (InheritState) 5, 300, inh, 0 }, { 0.0f, 40, 250 }, { 0.0f, 40, 250 } },
    };
    for (auto& c : cases)
        EXPECT_EQ (resolveEffectiveCartAudio (c.bank, c.cart), c.expected) << c.what;

    // The pad's own Bank, or the neutral defaults when it has none.
    Cart cart;
    Bank bank;
    bank.audioDefaults = { -6.0f, 100, 400 };
    // The pad inherits all three values, so the Bank's numbers come through unchanged. With a null
    // Bank the result is 0 dB, no fade-in and a 250 ms fade-out.
    EXPECT_EQ (resolveEffectiveCartAudio (cart, &bank), (EffectiveCartAudio { -6.0f, 100, 400 }));
    EXPECT_EQ (resolveEffectiveCartAudio (cart, nullptr), (EffectiveCartAudio { 0.0f, 0, 250 }));
}

// The three settings resolve independently, so one pad can take each of them from a different
// level.
TEST (SetRecordsTest, EffectivePlaybackTakesPadThenBankThenSet)
{
    const SetCartDefaults set { CartPlayMode::toggle, CartBehavior::looped, CartConcurrency::single };
    Bank bank;
    // Concurrency has an unknown state and the value multi, so taking the Bank's value by mistake
    // would differ from the Set's single.
    bank.cartDefaults = { ovr, CartPlayMode::piano, inh, CartBehavior::normal, (InheritState) 3, CartConcurrency::multi };

    Cart cart;
    cart.playback = { inh, CartPlayMode::restart, ovr, CartBehavior::normal, inh, CartConcurrency::multi };

    // Play mode from the Bank, behaviour from the pad, concurrency from the Set
    // (the Bank's unknown state 3 inherits).
    EXPECT_EQ (resolveEffectiveCartPlayback (cart, &bank, set),
               (EffectiveCartPlayback { CartPlayMode::piano, CartBehavior::normal, CartConcurrency::single }));

    // Without its Bank the pad falls through to the Set.
    EXPECT_EQ (resolveEffectiveCartPlayback (cart, nullptr, set),
               (EffectiveCartPlayback { CartPlayMode::toggle, CartBehavior::normal, CartConcurrency::single }));

    // The stored restart was ignored while the pad inherited. Changing the state alone brings it
    // into force, ahead of the Bank's piano.
    cart.playback.playModeState = ovr;
    EXPECT_EQ (resolveEffectiveCartPlayback (cart, &bank, set).playMode, CartPlayMode::restart);
}

TEST (SetRecordsTest, RoutingNormalisesToMasterOrHeadphones)
{
    // Bus 1 is the only one that is kept, and it loses its cue. The other buses become master and
    // keep the cue, so { 3, true } turns into { 0, true }.
    const struct { int bus; bool cue; OutputRouting expected; } cases[] = {
        { 0, true, { 0, true } }, { 1, true, { 1, false } }, { 1, false, { 1, false } },
        { 3, true, { 0, true } }, { 5, false, { 0, false } }, { -2, true, { 0, true } },
    };
    for (auto& c : cases)
        EXPECT_EQ (normaliseRouting (c.bus, c.cue), c.expected) << c.bus << " " << c.cue;
}

// Unlike normaliseRouting, a pad override may stay on a matrix bus: 4 remains 4. Buses outside 0
// to 5 become master, and bus 1 drops the cue here too.
TEST (SetRecordsTest, EffectiveRoutingTakesPadThenBankThenSet)
{
    // The cue is on at Set level, so a result that falls through to the Set can be told apart from
    // a default routing.
    const SetOutputRoutingDefaults set { 0, true };
    struct Case
    {
        const char* what;
        int cartMode, cartBus;
        bool cartCue;
        // When false, a null Bank is passed and the three Bank columns play no part.
        bool haveBank;
        int bankMode, bankBus;
        bool bankCue;
        OutputRouting expected;
    };
    const Case cases[] = {
        { "pad override on a matrix bus", 1, 4, true, true, 1, 1, false, { 4, true } },
        { "pad override on headphones drops the cue", 1, 1, true, true, 0, 0, false, { 1, false } },
        { "pad bus 6 becomes master", 1, 6, false, true, 0, 0, false, { 0, false } },
        { "pad bus -1 becomes master", 1, -1, true, true, 0, 0, false, { 0, true } },
        { "inheriting pad takes the overriding Bank", 0, 4, false, true, 1, 1, true, { 1, false } },
        { "pad mode 2 inherits", 2, 3, false, true, 1, 0, true, { 0, true } },
        { "inheriting Bank falls to the Set", 0, 3, false, true, 0, 1, false, { 0, true } },
        { "missing Bank falls to the Set", 0, 3, false, false, 0, 0, false, { 0, true } },
    };
    for (auto& c : cases)
    {
        Cart cart;
        cart.routingMode = c.cartMode;
        cart.outputBus = c.cartBus;
        cart.cueToHeadphones = c.cartCue;
        Bank bank;
        bank.defaultRoutingMode = c.bankMode;
        bank.defaultOutputBus = c.bankBus;
        bank.defaultCueToHeadphones = c.bankCue;
        EXPECT_EQ (resolveEffectiveCartRouting (cart, c.haveBank ? &bank : nullptr, set), c.expected) << c.what;
    }

    // A Set routing outside 0..5 also resolves to master.
    EXPECT_EQ (resolveEffectiveCartRouting (Cart {}, nullptr, { 9, false }), (OutputRouting { 0, false }));
}

// Two Banks share id 7, and the earlier one in the list wins. The result points into the given
// vector, so it holds only as long as the vector's elements stay where they are.
TEST (SetRecordsTest, FindBankByIdTakesTheFirstMatch)
{
    std::vector<Bank> banks { makeDefaultBank (0, 3), makeDefaultBank (1, 7), makeDefaultBank (2, 7) };
    EXPECT_EQ (findBankById (banks, 7), &banks[1]);
    EXPECT_EQ (findBankById (banks, 3), &banks[0]);
    EXPECT_EQ (findBankById (banks, 4), nullptr);
}
