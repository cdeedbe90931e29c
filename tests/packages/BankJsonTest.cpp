// The Bank document: a written Bank reads back with every carried field;
// refusals leave both outputs as they were; documents from before the audio
// keys read their overrides from the values; grids are bounded and slots
// must be usable.
#include "packages/BankJson.h"
#include "packages/GuardedJson.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// Text that fails to parse is reported here, and the caller goes on with an empty value.
juce::var parsed (const juce::String& text)
{
    juce::var value;
    EXPECT_TRUE (parseGuardedJson (text, value).wasOk()) << text;
    return value;
}

// `id`, `index` and `stableBankId` are set so the round trip can show they are not taken over; the
// other fields are expected to return unchanged.
Bank sampleBank()
{
    Bank bank;
    bank.id = 7;
    bank.index = 3;
    bank.name = "Jingles";
    bank.colour = 0xFF112233;
    bank.gridRows = 5;
    bank.gridCols = 7;
    bank.autoColourMode = AutoColourMode::rainbow;
    bank.autoColourIdx = 4;
    bank.defaultRoutingMode = 1;
    bank.defaultOutputBus = 1;
    bank.defaultCueToHeadphones = true;
    bank.cartDefaults.playModeState = InheritState::override;
    bank.cartDefaults.playModeOverride = CartPlayMode::toggle;
    bank.cartDefaults.behaviorState = InheritState::override;
    bank.cartDefaults.behaviorOverride = CartBehavior::looped;
    bank.cartDefaults.concurrencyOverride = CartConcurrency::single;
    bank.audioDefaults = { -2.3f, 120, 400 };
    bank.midiNote = 60;
    bank.midiChannel = 2;
    bank.keyboardKey = 65;
    bank.stableBankId = "stable-1";
    bank.bankFingerprint = "bankfp2:abc";
    return bank;
}

// Several values are here to be changed on the way: the gain of 20 and the font size of 100 are
// beyond their ranges, the fade-in of 999 belongs to an override that is not active, and the
// loudness and hot cue are not carried at all.
Cart samplePad (int slot, const juce::String& name)
{
    Cart cart;
    cart.id = 40 + slot;
    cart.bankId = 7;
    cart.slot = slot;
    cart.name = name;
    cart.filePath = "/media/" + name + ".wav";
    cart.mediaAssetId = "asset-" + name;
    cart.audio.gainState = InheritState::override;
    cart.audio.gainOverrideDb = 20.0f; // clamps to +12
    cart.audio.fadeOutState = InheritState::override;
    cart.audio.fadeOutOverrideMs = 1500;
    cart.audio.fadeInOverrideMs = 999; // inactive: not carried
    cart.playback.behaviorState = InheritState::override;
    cart.playback.behaviorOverride = CartBehavior::looped;
    cart.exclGroup = 2;
    cart.colour = 0xFFFFFFFF;
    cart.nameFontSize = 100;
    cart.hotkey = "F5";
    cart.midiNote = 61;
    cart.midiChannel = 3;
    cart.notes = "intro";
    cart.followAction = 1;
    cart.trimStartMs = 250;
    cart.trimEndMs = 9000;
    cart.outputBus = 2;
    cart.role = 1;
    cart.routingMode = 1;
    cart.cueToHeadphones = true;
    cart.normalisationEnabled = false;
    cart.lufsDb = -14.0f;
    cart.activeHotCueUid = "hot";
    return cart;
}

// Keeps the outputs beside the return value, so a refusal can be checked for what it left behind
// as well as for being a refusal.
struct ReadBack
{
    bool ok = false;
    Bank bank;
    std::vector<Cart> carts;
};

ReadBack readText (const juce::String& text)
{
    ReadBack result;
    // A marker: if the name has changed after a refusal, the reader wrote to the Bank before it
    // had finished checking.
    result.bank.name = "untouched";
    result.ok = readBankJson (parsed (text), result.bank, result.carts);
    return result;
}
} // namespace

TEST (BankJsonTest, AWrittenBankReadsBackWithEveryCarriedField)
{
    const auto bank = sampleBank();
    const auto second = samplePad (9, "Sting");
    const auto first = samplePad (2, "Bed");
    // The pads go in out of order with a null between them. The writer has to skip the null and
    // sort by slot.
    const auto document = writeBankJson (bank, { &second, nullptr, &first });
    // 15 decimal places are enough for -2.3f, which is really about -2.29999995, to read back as
    // the very same float.
    const auto text = juce::JSON::toString (document, true, 15);

    // Keys in their order, the pads by slot, ids and loudness left behind.
    EXPECT_TRUE (text.startsWith ("{\"version\": 1, \"name\": \"Jingles\", \"colour\": 4279312947, \"grid_rows\": 5"))
        << text;
    // Also shows that the source identity has its own key, and that a pad begins with its slot,
    // with no id before it.
    EXPECT_TRUE (text.contains ("\"source_stable_bank_id\": \"stable-1\", \"carts\": [{\"slot\": 2, ")) << text;
    EXPECT_FALSE (text.contains ("lufs"));
    EXPECT_FALSE (text.contains ("hot\""));

    // These numbers differ from the fixture's 7 and 3, so finding them unchanged afterwards proves
    // that reading leaves the Bank's place in its Set alone.
    ReadBack back;
    back.bank.id = 99;
    back.bank.index = 12;
    ASSERT_TRUE (readBankJson (parsed (text), back.bank, back.carts));
    EXPECT_EQ (back.bank.id, 99);
    EXPECT_EQ (back.bank.index, 12);
    EXPECT_EQ (back.bank.name, "Jingles");
    // Above the signed 32-bit range, so the document holds it as 4279312947 and not as a negative
    // number.
    EXPECT_EQ (back.bank.colour, 0xFF112233u);
    EXPECT_EQ (back.bank.gridRows, 5);
    EXPECT_EQ (back.bank.gridCols, 7);
    EXPECT_EQ (back.bank.autoColourMode, AutoColourMode::rainbow);
    EXPECT_EQ (back.bank.autoColourIdx, 4);
    EXPECT_EQ (back.bank.defaultRoutingMode, 1);
    EXPECT_EQ (back.bank.defaultOutputBus, 1);
    EXPECT_TRUE (back.bank.defaultCueToHeadphones);
    EXPECT_EQ (back.bank.cartDefaults, bank.cartDefaults);
    EXPECT_EQ (back.bank.audioDefaults, bank.audioDefaults);
    EXPECT_EQ (back.bank.midiNote, 60);
    EXPECT_EQ (back.bank.midiChannel, 2);
    EXPECT_EQ (back.bank.keyboardKey, 65);
    EXPECT_EQ (back.bank.bankFingerprint, "bankfp2:abc");
    // The document carries the source's identity, but the Bank that is read must not adopt it.
    EXPECT_TRUE (back.bank.stableBankId.isEmpty());

    ASSERT_EQ (back.carts.size(), 2u);
    const auto& pad = back.carts[0];
    EXPECT_EQ (pad.slot, 2);
    // The pad was written with id 42 and Bank 7. Both belong to the source Set, so they come back
    // unset.
    EXPECT_EQ (pad.id, -1);
    EXPECT_EQ (pad.bankId, -1);
    EXPECT_EQ (pad.name, "Bed");
    EXPECT_EQ (pad.filePath, "/media/Bed.wav");
    EXPECT_EQ (pad.mediaAssetId, "asset-Bed");
    EXPECT_EQ (pad.audio.gainState, InheritState::override);
    // Clamped from 20. An out-of-range pad value like this is brought into range rather than
    // causing a refusal.
    EXPECT_FLOAT_EQ (pad.audio.gainOverrideDb, 12.0f);
    EXPECT_EQ (pad.audio.fadeInState, InheritState::inherit);
    EXPECT_EQ (pad.audio.fadeInOverrideMs, 120); // the Bank's default, not 999
    EXPECT_EQ (pad.audio.fadeOutState, InheritState::override);
    EXPECT_EQ (pad.audio.fadeOutOverrideMs, 1500);
    EXPECT_EQ (pad.playback, first.playback);
    EXPECT_EQ (pad.exclGroup, 2);
    EXPECT_EQ (pad.colour, 0xFFFFFFFFu);
    EXPECT_EQ (pad.nameFontSize, 48);
    EXPECT_EQ (pad.hotkey, "F5");
    EXPECT_EQ (pad.midiNote, 61);
    EXPECT_EQ (pad.midiChannel, 3);
    EXPECT_EQ (pad.notes, "intro");
    EXPECT_EQ (pad.followAction, 1);
    EXPECT_EQ (pad.trimStartMs, 250);
    EXPECT_EQ (pad.trimEndMs, 9000);
    EXPECT_EQ (pad.outputBus, 2);
    EXPECT_EQ (pad.role, 1);
    EXPECT_EQ (pad.routingMode, 1);
    EXPECT_TRUE (pad.cueToHeadphones);
    EXPECT_FALSE (pad.normalisationEnabled);
    // The fixture had -14, so this is the value of a pad without a measured loudness.
    EXPECT_FLOAT_EQ (pad.lufsDb, -200.0f);
    EXPECT_TRUE (pad.activeHotCueUid.isEmpty());
    EXPECT_EQ (back.carts[1].slot, 9);
}

TEST (BankJsonTest, RefusedDocumentsTouchNeitherOutput)
{
    // The six audio keys of a pad. A document has either these on its pads together with the three
    // Bank defaults, or neither; the cases below remove one part at a time.
    const juce::String pad6 = "\"audio_gain_state\":\"inherit\",\"audio_fade_in_state\":\"inherit\",\"audio_fade_out_state\":"
                              "\"inherit\",\"audio_gain_override_db\":0,\"audio_fade_in_override_ms\":0,"
                              "\"audio_fade_out_override_ms\":250";
    const juce::String defaults3 = "\"default_gain_db\":0,\"default_fade_in_ms\":0,\"default_fade_out_ms\":250";
    struct Case
    {
        const char* why;
        juce::String text;
    };
    // The audio keys and the slot are strict. Fades must be written as integers from 0 to 5000,
    // the default gain stops at 12, and state words are matched with their case. Slots run from 0
    // to 255, one pad on each. The slot 4294967296 is 2 to the power of 32 and would become 0 if
    // cut to 32 bits, so it must be checked before it is narrowed. The five-key case drops
    // everything up to the first comma, which is the gain state.
    const Case refused[] = {
        { "an array, not an object", "[1]" },
        { "one default of three", "{\"default_gain_db\":0}" },
        { "two defaults of three", "{\"default_gain_db\":0,\"default_fade_in_ms\":0}" },
        { "a fade written as a floating-point number", "{\"default_gain_db\":0,\"default_fade_in_ms\":250.0,\"default_fade_out_ms\":250}" },
        { "a gain out of range", "{\"default_gain_db\":13,\"default_fade_in_ms\":0,\"default_fade_out_ms\":250}" },
        { "a gain that is text", "{\"default_gain_db\":\"0\",\"default_fade_in_ms\":0,\"default_fade_out_ms\":250}" },
        { "a negative fade", "{\"default_gain_db\":0,\"default_fade_in_ms\":-1,\"default_fade_out_ms\":250}" },
        { "a fade above 5000", "{\"default_gain_db\":0,\"default_fade_in_ms\":0,\"default_fade_out_ms\":5001}" },
        { "pad audio keys without Bank defaults", "{\"carts\":[{" + pad6 + "}]}" },
        { "Bank defaults without pad audio keys", "{" + defaults3 + ",\"carts\":[{\"slot\":0}]}" },
        { "five pad audio keys", "{" + defaults3 + ",\"carts\":[{" + pad6.fromFirstOccurrenceOf (",", false, false) + "}]}" },
        { "a state word with a capital", "{" + defaults3 + ",\"carts\":[{" + pad6.replace ("\"audio_gain_state\":\"inherit\"", "\"audio_gain_state\":\"Override\"") + "}]}" },
        { "a pad fade override as floating point", "{" + defaults3 + ",\"carts\":[{" + pad6.replace ("\"audio_fade_in_override_ms\":0", "\"audio_fade_in_override_ms\":0.0") + "}]}" },
        { "a negative slot", "{\"carts\":[{\"slot\":-1}]}" },
        { "a slot at 256", "{\"carts\":[{\"slot\":256}]}" },
        { "a slot far beyond 32 bits", "{\"carts\":[{\"slot\":4294967296}]}" },
        { "two pads on one slot", "{\"carts\":[{\"slot\":3},{\"slot\":3}]}" },
    };
    for (const auto& c : refused)
    {
        const auto back = readText (c.text);
        EXPECT_FALSE (back.ok) << c.why;
        // The rule a caller relies on: after a refusal the Bank and the pads it passed in are as
        // they were.
        EXPECT_EQ (back.bank.name, "untouched") << c.why;
        EXPECT_TRUE (back.carts.empty()) << c.why;
    }

    // The same shapes within the rules are read.
    EXPECT_TRUE (readText ("{" + defaults3 + ",\"carts\":[{\"slot\":255," + pad6 + "}]}").ok);
    // The limits themselves are allowed, and a gain may be a floating-point number where a fade
    // may not. Without pads, the three defaults are enough.
    EXPECT_TRUE (readText ("{\"default_gain_db\":-60.0,\"default_fade_in_ms\":5000,\"default_fade_out_ms\":0}").ok);
    // Elements of the list that are not objects are passed over and do not make the document fail.
    EXPECT_TRUE (readText ("{\"carts\":[{\"slot\":0},{\"slot\":1},\"text\",7]}").ok);
}

TEST (BankJsonTest, ValuesAreReadByTheirRules)
{
    struct Case
    {
        const char* why;
        juce::String text;
        std::function<void (const ReadBack&)> check;
    };
    // Unlike the refusals above, these documents are accepted and odd values get a fallback or the
    // nearest limit. The absent grid is checked as one number: 4 rows times 10 plus 6 columns is
    // 46.
    const Case cases[] = {
        { "grid rows 0 read as 1", "{\"grid_rows\":0}", [] (const ReadBack& r) { EXPECT_EQ (r.bank.gridRows, 1); } },
        { "grid rows beyond 31 bits stay within the Grid page's range", "{\"grid_rows\":2147483648,\"grid_cols\":-5}",
          [] (const ReadBack& r)
          {
              // 2147483648 does not fit a signed 32-bit integer. Narrowed first it would turn
              // negative and end as 1 row, so 16 shows that the limit is applied to the full
              // value.
              EXPECT_EQ (r.bank.gridRows, 16);
              EXPECT_EQ (r.bank.gridCols, 1);
          } },
        { "absent grid is 4 by 6", "{}", [] (const ReadBack& r) { EXPECT_EQ (r.bank.gridRows * 10 + r.bank.gridCols, 46); } },
        { "auto colour mode 7 reads as 1", "{\"auto_colour_mode\":7}",
          [] (const ReadBack& r) { EXPECT_EQ (r.bank.autoColourMode, AutoColourMode::paletteCycle); } },
        { "colour -1 is every bit set", "{\"colour\":-1,\"carts\":[{\"slot\":0}]}",
          [] (const ReadBack& r)
          {
              EXPECT_EQ (r.bank.colour, 0xFFFFFFFFu);
              ASSERT_EQ (r.carts.size(), 1u);
              EXPECT_EQ (r.carts[0].colour, 0u); // a missing pad colour reads as 0
          } },
        { "no routing mode reads as override, a pad's as 0", "{\"carts\":[{\"slot\":0}]}",
          [] (const ReadBack& r)
          {
              // The fallbacks differ on purpose in this check: a missing mode is 1 for the Bank
              // but 0 for a pad.
              EXPECT_EQ (r.bank.defaultRoutingMode, 1);
              EXPECT_EQ (r.carts[0].routingMode, 0);
          } },
        { "a pad's fade 250.0 reads as 250", "{\"carts\":[{\"slot\":0,\"fade_in_ms\":250.0}]}",
          [] (const ReadBack& r) { EXPECT_EQ (r.carts[0].audio.fadeInOverrideMs, 250); } },
        { "a Bank play-mode state with a capital inherits", "{\"cart_play_mode_state\":\"Override\"}",
          [] (const ReadBack& r) { EXPECT_EQ (r.bank.cartDefaults.playModeState, InheritState::inherit); } },
        { "legacy gain -3 overrides, fade-out 250 inherits",
          "{\"carts\":[{\"slot\":0,\"gain_db\":-3,\"fade_out_ms\":250,\"fade_in_ms\":40}]}",
          [] (const ReadBack& r)
          {
              // With no state keys in the document, the state is worked out from the value. A
              // fade-out of 250 counts as the ordinary default and inherits; a gain of -3 and a
              // fade-in of 40 differ from theirs and become overrides.
              const auto& audio = r.carts[0].audio;
              EXPECT_EQ (audio.gainState, InheritState::override);
              EXPECT_FLOAT_EQ (audio.gainOverrideDb, -3.0f);
              EXPECT_EQ (audio.fadeOutState, InheritState::inherit);
              EXPECT_EQ (audio.fadeInState, InheritState::override);
              EXPECT_EQ (audio.fadeInOverrideMs, 40);
          } },
        { "a carts object reads as no pads", "{\"carts\":{\"slot\":0}}", [] (const ReadBack& r) { EXPECT_TRUE (r.carts.empty()); } },
        { "pads keep document order", "{\"carts\":[{\"slot\":5},{\"slot\":1}]}",
          [] (const ReadBack& r)
          {
              ASSERT_EQ (r.carts.size(), 2u);
              // Reading does not sort. Only the writer orders pads by slot.
              EXPECT_EQ (r.carts[0].slot, 5);
          } },
        { "a 20 dB pad gain reads as 12", "{\"carts\":[{\"slot\":0,\"gain_db\":20}]}",
          [] (const ReadBack& r) { EXPECT_FLOAT_EQ (r.carts[0].audio.gainOverrideDb, 12.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto back = readText (c.text);
        // Fatal, because the checks index into the pads and a refused document has none.
        ASSERT_TRUE (back.ok);
        c.check (back);
    }
}

TEST (BankJsonTest, GainAndFadeRangesTellIntegersFromFloatingPoint)
{
    struct Case
    {
        const char* text;
        bool gain, fade;
    };
    // Numbers are judged by how they are written: 250 is a valid fade, while 250.0 and 2.5e2 are
    // the same amount but floating point and fail. Gains run from -60 to 12 and fades from 0 to
    // 5000, so -1 is a gain only, 5000 a fade only and 12 both. Text, true and null are neither.
    const Case cases[] = {
        { "[250]", false, true },   { "[250.0]", false, false }, { "[2.5e2]", false, false }, { "[0]", true, true },
        { "[12]", true, true },    { "[12.5]", false, false },  { "[-60]", true, false },    { "[-60.1]", false, false },
        { "[5000]", false, true },  { "[5001]", false, false },  { "[-1]", true, false },     { "[\"1\"]", false, false },
        { "[true]", false, false }, { "[null]", false, false },
    };
    for (const auto& c : cases)
    {
        // The number stands in a one-element array so that the root of the parsed text is an array
        // and not a bare value.
        const auto value = parsed (c.text)[0];
        EXPECT_EQ (jsonGainInRange (value), c.gain) << c.text;
        EXPECT_EQ (jsonFadeMsInRange (value), c.fade) << c.text;
    }
}
