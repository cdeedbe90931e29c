/*
 * Turns a Bank and its cue pads into a JSON document and back. Writing resolves a cue pad's audio
 * against the Bank's defaults and stores the inheritance state beside the resulting value. Reading
 * goes over the document twice: a strict pass checks the audio keys and the slots and may refuse,
 * then a lenient pass fills the outputs, where an odd value gives a default instead of a failure.
 * The small bankJson readers serve both passes and hold no state. The order matters, because the
 * second pass relies on what the first has proved.
 */
#include "packages/BankJson.h"

#include "model/EffectiveCartAudio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace tarvelo
{

namespace
{
// readBankJson accepts all three of these or none, and compares their count with literal numbers,
// so a key added here needs those changed too.
const char* const bankDefaultAudioKeys[] = { "default_gain_db", "default_fade_in_ms", "default_fade_out_ms" };
// A state and a value for each of three axes. cartsAreAcceptable compares their count with a
// literal 6.
const char* const cartAudioKeys[] = { "audio_gain_state",       "audio_fade_in_state",       "audio_fade_out_state",
                                      "audio_gain_override_db", "audio_fade_in_override_ms", "audio_fade_out_override_ms" };

// A key that holds null counts as present, so the counting checks see it and the range checks then
// refuse it. A var that is not an object has no keys.
bool bankJsonHas (const juce::var& object, const char* key)
{
    auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key);
}

// Neither a boolean nor 250.0 is an integer here, as the JSON parser stores the latter as a
// double. jsonFadeMsInRange depends on that distinction.
bool bankJsonIsInteger (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

bool bankJsonIsNumber (const juce::var& value)
{
    return bankJsonIsInteger (value) || value.isDouble();
}

// Integers from a floating-point value are truncated; an absent key or a
// value that is not a number gives the default.
juce::int64 bankJsonInt64 (const juce::var& object, const char* key, juce::int64 fallback)
{
    if (! bankJsonHas (object, key))
        return fallback;
    const auto value = object[key];
    if (bankJsonIsInteger (value) || value.isBool())
        return (juce::int64) value;
    if (value.isDouble())
    {
        const auto number = (double) value;
        if (! std::isfinite (number))
            return fallback;
        // Converting a double beyond the 64-bit range is undefined in C++, so the value is first
        // held within 9.0e18, a little under the largest int64 (about 9.22e18). 1e30 becomes
        // 9000000000000000000.
        return (juce::int64) std::clamp (number, -9.0e18, 9.0e18);
    }
    return fallback;
}

// Saturates instead of wrapping: 5000000000 becomes 2147483647.
int bankJsonInt (const juce::var& object, const char* key, int fallback)
{
    const auto wide = bankJsonInt64 (object, key, fallback);
    return (int) std::clamp<juce::int64> (wide, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

double bankJsonDouble (const juce::var& object, const char* key, double fallback)
{
    if (! bankJsonHas (object, key))
        return fallback;
    const auto value = object[key];
    // A string of digits is not converted: "3" gives the fallback.
    return bankJsonIsNumber (value) || value.isBool() ? (double) value : fallback;
}

// A number is true when it is not zero, so flags written as 0 and 1 are understood; a string such
// as "true" gives the fallback.
bool bankJsonBool (const juce::var& object, const char* key, bool fallback)
{
    if (! bankJsonHas (object, key))
        return fallback;
    const auto value = object[key];
    if (value.isBool() || bankJsonIsNumber (value))
        return (bool) value;
    return fallback;
}

// Empty stands for an absent key, null or a value of another type: the number 5 does not become
// "5". The word readers below therefore treat a wrong type like an unknown word.
juce::String bankJsonText (const juce::var& object, const char* key)
{
    if (! bankJsonHas (object, key))
        return {};
    const auto value = object[key];
    return value.isString() ? value.toString() : juce::String();
}

// A colour word read as a 64-bit integer and cut to its low 32 bits.
juce::uint32 bankJsonColour (const juce::var& object, const char* key)
{
    // The mask also maps negative numbers: -1 becomes 0xffffffff. An absent colour is 0.
    return (juce::uint32) (bankJsonInt64 (object, key, 0) & 0xffffffff);
}

// Lenient and case-sensitive: an absent or misspelt word means inherit. A cue pad's audio states
// have passed isAudioStateWord before they get here; the playback states have no such check.
InheritState bankJsonState (const juce::var& object, const char* key)
{
    return bankJsonText (object, key) == "override" ? InheritState::override : InheritState::inherit;
}

// A word that cartPlayModeFromText does not know becomes restart.
CartPlayMode bankJsonPlayMode (const juce::var& object, const char* key)
{
    return cartPlayModeFromText (bankJsonText (object, key)).value_or (CartPlayMode::restart);
}

CartBehavior bankJsonBehavior (const juce::var& object, const char* key)
{
    return bankJsonText (object, key) == "looped" ? CartBehavior::looped : CartBehavior::normal;
}

CartConcurrency bankJsonConcurrency (const juce::var& object, const char* key)
{
    return bankJsonText (object, key) == "single" ? CartConcurrency::single : CartConcurrency::multi;
}

// Clamped while still 64 bits wide, before the cast to int. A document asking for 40 rows gets 16,
// and one asking for 0 gets 1.
int bankJsonGrid (const juce::var& object, const char* key, int fallback)
{
    return (int) std::clamp<juce::int64> (bankJsonInt64 (object, key, fallback), 1, maxBankDocumentGridSize);
}

// The strict counterpart of bankJsonState, which would read a misspelt word as inherit without a
// sign.
bool isAudioStateWord (const juce::var& value)
{
    return value.isString() && (value.toString() == "inherit" || value.toString() == "override");
}

// Step 3 of reading: the cue pads' audio keys agree with the Bank's
// defaults and lie within range; their slots are usable.
bool cartsAreAcceptable (const juce::var& cartsArray, bool bankCarriesAudioDefaults)
{
    const auto* items = cartsArray.getArray();
    // A missing "carts", or one that is not an array, means a Bank without cue pads and is no
    // error.
    if (items == nullptr)
        return true;
    std::set<juce::int64> slots;
    for (const auto& item : *items)
    {
        // Entries that are not objects are passed over here and again in readBankJson. Both loops
        // need the same test, or an entry could be read that was not checked.
        if (item.getDynamicObject() == nullptr)
            continue;
        // A cue pad without a slot counts as slot 0, so two of them refuse the document. Slot 255
        // passes, 256 does not, and insert reports a repeated slot through its second member.
        const auto slot = bankJsonInt64 (item, "slot", 0);
        if (slot < 0 || slot >= maxBankDocumentSlots || ! slots.insert (slot).second)
            return false;

        int present = 0;
        for (const auto* key : cartAudioKeys)
            present += bankJsonHas (item, key) ? 1 : 0;
        // All six or none: readBankJsonCart looks at audio_gain_state alone to decide how to read
        // the other five.
        if (present != 0 && present != 6)
            return false;
        // Pads and Bank must both carry the audio keys or both lack them. A pad that inherits
        // needs the Bank's defaults from the same document to give the value it had when written.
        if ((present == 6) != bankCarriesAudioDefaults)
            return false;
        if (present == 6)
        {
            // The override values are checked even where the state is inherit, so an out-of-range
            // number that would not be played still refuses the document.
            if (! isAudioStateWord (item["audio_gain_state"]) || ! isAudioStateWord (item["audio_fade_in_state"])
                || ! isAudioStateWord (item["audio_fade_out_state"]) || ! jsonGainInRange (item["audio_gain_override_db"])
                || ! jsonFadeMsInRange (item["audio_fade_in_override_ms"])
                || ! jsonFadeMsInRange (item["audio_fade_out_override_ms"]))
                return false;
        }
    }
    return true;
}

// Cannot fail; call it once cartsAreAcceptable has passed the whole array, since the audio branch
// below relies on that.
Cart readBankJsonCart (const juce::var& item)
{
    Cart cart;
    // The document carries no row ids, so both stay at -1.
    cart.id = -1;
    cart.bankId = -1;
    cart.colour = 0;
    cart.slot = bankJsonInt (item, "slot", 0);
    cart.name = bankJsonText (item, "name");
    cart.filePath = bankJsonText (item, "file_path");
    cart.mediaAssetId = bankJsonText (item, "media_asset_id");
    // These three feed the audio branch below: as fallbacks beside the override keys, or as the
    // only source when those keys are absent.
    const auto gain = clampGainDb ((float) bankJsonDouble (item, "gain_db", 0.0));
    const auto fadeIn = clampFadeMs (bankJsonInt (item, "fade_in_ms", 0));
    const auto fadeOut = clampFadeMs (bankJsonInt (item, "fade_out_ms", 250));
    cart.exclGroup = bankJsonInt (item, "excl_group", 0);
    cart.colour = bankJsonColour (item, "colour");
    cart.nameFontSize = std::clamp (bankJsonInt (item, "name_font_size", 0), 0, 48);
    cart.hotkey = bankJsonText (item, "hotkey");
    cart.midiNote = bankJsonInt (item, "midi_note", -1);
    cart.midiChannel = bankJsonInt (item, "midi_channel", 0);
    cart.notes = bankJsonText (item, "notes");
    cart.followAction = bankJsonInt (item, "follow_action", 0);
    cart.trimStartMs = bankJsonInt (item, "trim_start_ms", 0);
    cart.trimEndMs = bankJsonInt (item, "trim_end_ms", -1);
    cart.outputBus = bankJsonInt (item, "output_bus", 0);
    cart.role = bankJsonInt (item, "role", 0);
    cart.routingMode = bankJsonInt (item, "routing_mode", 0);
    cart.cueToHeadphones = bankJsonBool (item, "cue_to_hp", false);
    cart.normalisationEnabled = bankJsonBool (item, "normalisation", true);
    cart.playback.playModeState = bankJsonState (item, "pb_play_mode_state");
    cart.playback.playModeOverride = bankJsonPlayMode (item, "pb_play_mode_override");
    cart.playback.behaviorState = bankJsonState (item, "pb_behavior_state");
    cart.playback.behaviorOverride = bankJsonBehavior (item, "pb_behavior_override");
    cart.playback.concurrencyState = bankJsonState (item, "pb_concurrency_state");
    cart.playback.concurrencyOverride = bankJsonConcurrency (item, "pb_concurrency_override");

    auto& audio = cart.audio;
    // One key can decide for all six because of the all-or-none rule, and a checked state word is
    // not empty.
    if (bankJsonText (item, "audio_gain_state").isNotEmpty())
    {
        audio.gainState = bankJsonState (item, "audio_gain_state");
        audio.fadeInState = bankJsonState (item, "audio_fade_in_state");
        audio.fadeOutState = bankJsonState (item, "audio_fade_out_state");
        audio.gainOverrideDb = clampGainDb ((float) bankJsonDouble (item, "audio_gain_override_db", gain));
        audio.fadeInOverrideMs = clampFadeMs (bankJsonInt (item, "audio_fade_in_override_ms", fadeIn));
        audio.fadeOutOverrideMs = clampFadeMs (bankJsonInt (item, "audio_fade_out_override_ms", fadeOut));
    }
    else
    {
        // A document from before the audio keys: an axis overrides where its
        // value differs from the standard default.
        audio.gainOverrideDb = gain;
        audio.fadeInOverrideMs = fadeIn;
        audio.fadeOutOverrideMs = fadeOut;
        // With gain_db -6, fade_in_ms 0 and fade_out_ms 250, the gain overrides at -6 dB and both
        // fades inherit. The values compared here must equal the defaults readBankJson gives a
        // Bank without audio keys (0 dB, 0 ms, 250 ms); changing one side alone would alter how
        // inheriting pads sound.
        audio.gainState = gain != 0.0f ? InheritState::override : InheritState::inherit;
        audio.fadeInState = fadeIn != 0 ? InheritState::override : InheritState::inherit;
        audio.fadeOutState = fadeOut != 250 ? InheritState::override : InheritState::inherit;
    }
    return cart;
}
} // namespace

// Tested as a double, before any narrowing to float. Booleans are refused, although bankJsonDouble
// would read one as 0 or 1.
bool jsonGainInRange (const juce::var& value)
{
    if (! bankJsonIsNumber (value))
        return false;
    const auto gain = (double) value;
    return std::isfinite (gain) && gain >= (double) minGainDb && gain <= (double) maxGainDb;
}

// Compared in 64 bits, so a huge number cannot wrap into the range.
bool jsonFadeMsInRange (const juce::var& value)
{
    if (! bankJsonIsInteger (value))
        return false;
    const auto fade = (juce::int64) value;
    return fade >= 0 && fade <= maxFadeMs;
}

// A DynamicObject keeps its properties in insertion order, so the sequence of setProperty calls is
// the key order of the document. Moving a call changes the text written.
juce::var writeBankJson (const Bank& bank, const std::vector<const Cart*>& carts)
{
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference at once, so the new object has an owner through all the
    // calls below; the raw pointer is valid as long as that reference lives.
    const juce::var document (object);
    object->setProperty ("version", 1);
    object->setProperty ("name", bank.name);
    // Widened to 64 bits so that a colour with its top bit set is written as a positive number.
    object->setProperty ("colour", (juce::int64) bank.colour);
    object->setProperty ("grid_rows", bank.gridRows);
    object->setProperty ("grid_cols", bank.gridCols);
    object->setProperty ("default_routing_mode", bank.defaultRoutingMode == 1 ? 1 : 0);
    object->setProperty ("default_output_bus", bank.defaultOutputBus);
    object->setProperty ("default_cue_to_hp", bank.defaultCueToHeadphones);
    object->setProperty ("auto_colour_mode", (int) bank.autoColourMode);
    object->setProperty ("auto_colour_idx", bank.autoColourIdx);
    object->setProperty ("midi_note", bank.midiNote);
    object->setProperty ("midi_channel", bank.midiChannel);
    object->setProperty ("keyboard_key", bank.keyboardKey);
    const auto& defaults = bank.cartDefaults;
    object->setProperty ("cart_play_mode_state", toText (defaults.playModeState));
    object->setProperty ("cart_play_mode_override", toText (defaults.playModeOverride));
    object->setProperty ("cart_behavior_state", toText (defaults.behaviorState));
    object->setProperty ("cart_behavior_override", toText (defaults.behaviorOverride));
    object->setProperty ("cart_concurrency_state", toText (defaults.concurrencyState));
    object->setProperty ("cart_concurrency_override", toText (defaults.concurrencyOverride));
    // Clamped because readBankJson refuses the whole document over one default out of range. The
    // fades must also stay integers, as a floating-point fade is refused.
    object->setProperty ("default_gain_db", (double) clampGainDb (bank.audioDefaults.gainDb));
    object->setProperty ("default_fade_in_ms", clampFadeMs (bank.audioDefaults.fadeInMs));
    object->setProperty ("default_fade_out_ms", clampFadeMs (bank.audioDefaults.fadeOutMs));
    object->setProperty ("bank_fingerprint", bank.bankFingerprint);
    // readBankJson does not read this key, so the Bank it fills keeps the stableBankId it had
    // before the call.
    object->setProperty ("source_stable_bank_id", bank.stableBankId);

    // A copy of the pointers leaves the caller's list in its own order. Nulls are dropped before
    // the sort, whose comparison dereferences both sides.
    std::vector<const Cart*> sorted;
    for (const auto* cart : carts)
        if (cart != nullptr)
            sorted.push_back (cart);
    std::stable_sort (sorted.begin(), sorted.end(), [] (const Cart* a, const Cart* b) { return a->slot < b->slot; });

    juce::Array<juce::var> items;
    for (const auto* cart : sorted)
    {
        const auto effective = resolveEffectiveCartAudio (bank.audioDefaults, cart->audio);
        const auto& audio = cart->audio;
        auto* item = new juce::DynamicObject();
        const juce::var itemVar (item);
        item->setProperty ("slot", cart->slot);
        item->setProperty ("name", cart->name);
        item->setProperty ("file_path", cart->filePath);
        item->setProperty ("media_asset_id", cart->mediaAssetId);
        item->setProperty ("gain_db", (double) effective.gainDb);
        item->setProperty ("fade_in_ms", effective.fadeInMs);
        item->setProperty ("fade_out_ms", effective.fadeOutMs);
        item->setProperty ("audio_gain_state", toText (audio.gainState));
        item->setProperty ("audio_fade_in_state", toText (audio.fadeInState));
        item->setProperty ("audio_fade_out_state", toText (audio.fadeOutState));
        // The override keys carry the effective value, not the stored override. With a Bank
        // default of -3 dB, an inheriting pad whose stored override is -10 is written with state
        // "inherit" and -3 under both gain_db and audio_gain_override_db; the -10 does not travel.
        item->setProperty ("audio_gain_override_db", (double) effective.gainDb);
        item->setProperty ("audio_fade_in_override_ms", effective.fadeInMs);
        item->setProperty ("audio_fade_out_override_ms", effective.fadeOutMs);
        item->setProperty ("excl_group", cart->exclGroup);
        item->setProperty ("colour", (juce::int64) cart->colour);
        item->setProperty ("name_font_size", std::clamp (cart->nameFontSize, 0, 48));
        item->setProperty ("hotkey", cart->hotkey);
        item->setProperty ("midi_note", cart->midiNote);
        item->setProperty ("midi_channel", cart->midiChannel);
        item->setProperty ("notes", cart->notes);
        item->setProperty ("follow_action", cart->followAction);
        item->setProperty ("trim_start_ms", cart->trimStartMs);
        item->setProperty ("trim_end_ms", cart->trimEndMs);
        item->setProperty ("output_bus", cart->outputBus);
        item->setProperty ("role", cart->role);
        item->setProperty ("routing_mode", cart->routingMode);
        item->setProperty ("cue_to_hp", cart->cueToHeadphones);
        item->setProperty ("normalisation", cart->normalisationEnabled);
        item->setProperty ("pb_play_mode_state", toText (cart->playback.playModeState));
        item->setProperty ("pb_play_mode_override", toText (cart->playback.playModeOverride));
        item->setProperty ("pb_behavior_state", toText (cart->playback.behaviorState));
        item->setProperty ("pb_behavior_override", toText (cart->playback.behaviorOverride));
        item->setProperty ("pb_concurrency_state", toText (cart->playback.concurrencyState));
        item->setProperty ("pb_concurrency_override", toText (cart->playback.concurrencyOverride));
        items.add (itemVar);
    }
    object->setProperty ("carts", items);
    return document;
}

// Each refusal lies above the first assignment to an output, which is how a refused document
// leaves both untouched; a new check belongs up there too. Bank fields that have no key here, such
// as its id, keep their value.
bool readBankJson (const juce::var& document, Bank& bank, std::vector<Cart>& carts)
{
    if (document.getDynamicObject() == nullptr)
        return false;

    int defaultsPresent = 0;
    for (const auto* key : bankDefaultAudioKeys)
        defaultsPresent += bankJsonHas (document, key) ? 1 : 0;
    // With none of the three keys the document is the older form and the fallbacks further down
    // apply.
    if (defaultsPresent == 1 || defaultsPresent == 2)
        return false;
    const bool carriesAudioDefaults = defaultsPresent == 3;
    if (carriesAudioDefaults
        && (! jsonGainInRange (document["default_gain_db"]) || ! jsonFadeMsInRange (document["default_fade_in_ms"])
            || ! jsonFadeMsInRange (document["default_fade_out_ms"])))
        return false;

    // Held for both passes, so the array that was checked is the one that is read.
    const auto cartsArray = document["carts"];
    if (! cartsAreAcceptable (cartsArray, carriesAudioDefaults))
        return false;

    // Accepted: only now is anything written.
    bank.name = bankJsonText (document, "name");
    bank.colour = bankJsonColour (document, "colour");
    bank.gridRows = bankJsonGrid (document, "grid_rows", 4);
    bank.gridCols = bankJsonGrid (document, "grid_cols", 6);
    // An absent key means 1, but a number other than 1 means 0: 2 reads as 0.
    bank.defaultRoutingMode = bankJsonInt64 (document, "default_routing_mode", 1) == 1 ? 1 : 0;
    bank.defaultOutputBus = bankJsonInt (document, "default_output_bus", 0);
    bank.defaultCueToHeadphones = bankJsonBool (document, "default_cue_to_hp", false);
    const auto autoColour = bankJsonInt64 (document, "auto_colour_mode", 1);
    // The range is tested before the cast, which would accept any number. 7 and -1 both become 1,
    // the same as an absent key.
    bank.autoColourMode = (AutoColourMode) (autoColour >= 0 && autoColour <= 3 ? (int) autoColour : 1);
    bank.autoColourIdx = bankJsonInt (document, "auto_colour_idx", 0);
    bank.midiNote = bankJsonInt (document, "midi_note", -1);
    bank.midiChannel = bankJsonInt (document, "midi_channel", 0);
    bank.keyboardKey = bankJsonInt (document, "keyboard_key", 0);
    auto& defaults = bank.cartDefaults;
    defaults.playModeState = bankJsonState (document, "cart_play_mode_state");
    defaults.playModeOverride = bankJsonPlayMode (document, "cart_play_mode_override");
    defaults.behaviorState = bankJsonState (document, "cart_behavior_state");
    defaults.behaviorOverride = bankJsonBehavior (document, "cart_behavior_override");
    defaults.concurrencyState = bankJsonState (document, "cart_concurrency_state");
    defaults.concurrencyOverride = bankJsonConcurrency (document, "cart_concurrency_override");
    bank.audioDefaults.gainDb = clampGainDb ((float) bankJsonDouble (document, "default_gain_db", 0.0));
    bank.audioDefaults.fadeInMs = clampFadeMs (bankJsonInt (document, "default_fade_in_ms", 0));
    bank.audioDefaults.fadeOutMs = clampFadeMs (bankJsonInt (document, "default_fade_out_ms", 250));
    bank.bankFingerprint = bankJsonText (document, "bank_fingerprint");

    if (const auto* items = cartsArray.getArray())
    {
        // Pads already in the list stay in front. The reservation also counts entries that are
        // skipped, so it is an upper bound.
        carts.reserve (carts.size() + (size_t) items->size());
        for (const auto& item : *items)
            if (item.getDynamicObject() != nullptr)
                carts.push_back (readBankJsonCart (item));
    }
    return true;
}

} // namespace tarvelo
