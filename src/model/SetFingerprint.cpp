/*
 * Turns a Set, or a single Bank, into an ordered list of key=value text lines and hashes such a
 * list. contentFingerprintLines and bankFingerprintLines sort pointers to the model's records,
 * then pass them to the shared addBankBody and addCartBody; they differ in the line prefixes and
 * in whether ids and indexes enter the text. The model is only read. A changed key, line order,
 * condition or number format changes the hash of unchanged content, so it no longer matches a
 * fingerprint computed earlier.
 */
#include "model/SetFingerprint.h"

#include "model/EffectiveCartAudio.h"
#include "model/InvariantText.h"
#include "model/SetModel.h"
#include "platform/PathText.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <charconv>
#include <map>

namespace tarvelo
{

namespace
{
// Number formats. std::to_chars never consults the locale, unlike printf and
// the stream operators.
juce::String integer (int value)
{
    // The longest int, -2147483648, takes 11 characters, so the conversion always fits. to_chars
    // writes no terminating zero, which is why the length comes from r.ptr.
    char buf[16];
    const auto r = std::to_chars (buf, buf + sizeof (buf), value);
    return juce::String (buf, (size_t) (r.ptr - buf));
}

juce::String flag (bool value)
{
    return value ? "1" : "0";
}

juce::String colour (juce::uint32 argb)
{
    char buf[16];
    // Base 16 gives lower-case digits without leading zeros: 0xff00aa10 becomes "ff00aa10",
    // 0x00ff0000 becomes "ff0000" and 0 becomes "0".
    const auto r = std::to_chars (buf, buf + sizeof (buf), argb, 16);
    return juce::String (buf, (size_t) (r.ptr - buf));
}

// Three decimals with a "." point, as "%.3f" gives for the value as a double.
juce::String decibels (float value)
{
    // Fixed notation writes out every integer digit: the largest float, about 3.4e38, needs 39 of
    // them plus sign, point and three decimals, well inside the buffer. The sign survives
    // rounding, so -0.0001 gives "-0.000", which differs from "0.000".
    char buf[400];
    const auto r = std::to_chars (buf, buf + sizeof (buf), (double) value, std::chars_format::fixed, 3);
    return juce::String (buf, (size_t) (r.ptr - buf));
}

void add (juce::StringArray& lines, const juce::String& prefix, const char* key, const juce::String& value)
{
    lines.add (prefix + key + "=" + value);
}

// The Bank lines after the name, shared by both fingerprints.
void addBankBody (juce::StringArray& lines, const juce::String& p, const Bank& bank)
{
    add (lines, p, "colour", colour (bank.colour));
    add (lines, p, "gridRows", integer (bank.gridRows));
    add (lines, p, "gridCols", integer (bank.gridCols));
    add (lines, p, "defRoutingMode", integer (bank.defaultRoutingMode));
    add (lines, p, "defOutBus", integer (bank.defaultOutputBus));
    add (lines, p, "defCueHp", flag (bank.defaultCueToHeadphones));
    add (lines, p, "autoColMode", integer ((int) bank.autoColourMode));
    add (lines, p, "autoColIdx", integer (bank.autoColourIdx));
    // A negative note writes neither line, so a channel left on a Bank without a note does not
    // affect the hash. Note 60 on channel 0 writes the note line alone.
    if (bank.midiNote >= 0)
    {
        add (lines, p, "midiNote", integer (bank.midiNote));
        if (bank.midiChannel != 0)
            add (lines, p, "midiCh", integer (bank.midiChannel));
    }
    if (bank.keyboardKey != 0)
        add (lines, p, "kbdKey", integer (bank.keyboardKey));

    const auto& cd = bank.cartDefaults;
    add (lines, p, "cart.playModeS", toText (cd.playModeState));
    add (lines, p, "cart.playModeV", toText (cd.playModeOverride));
    add (lines, p, "cart.behaviorS", toText (cd.behaviorState));
    add (lines, p, "cart.behaviorV", toText (cd.behaviorOverride));
    add (lines, p, "cart.concurrencyS", toText (cd.concurrencyState));
    add (lines, p, "cart.concurrencyV", toText (cd.concurrencyOverride));

    const auto& ad = bank.audioDefaults;
    // One value off neutral writes all three lines: a fade-out of 300 adds gainDb=0.000, fadeIn=0
    // and fadeOut=300. The gain is compared exactly, so 0.0001 dB is not neutral although it
    // prints as 0.000.
    const bool neutralAudio = ad.gainDb == 0.0f && ad.fadeInMs == 0 && ad.fadeOutMs == 250;
    if (! neutralAudio)
    {
        add (lines, p, "audio.gainDb", decibels (ad.gainDb));
        add (lines, p, "audio.fadeIn", integer (ad.fadeInMs));
        add (lines, p, "audio.fadeOut", integer (ad.fadeOutMs));
    }
}

// The cue pad lines after "id=", shared by both fingerprints. Only the
// effective audio enters; the stored audio states are written only when they
// disagree with what the effective values imply.
void addCartBody (juce::StringArray& lines, const juce::String& c, const Cart& cart, const BankAudioDefaults& bankAudio)
{
    // The Bank's defaults take part in this result, so editing them can change the pad lines as
    // well as the Bank's own.
    const auto eff = resolveEffectiveCartAudio (bankAudio, cart.audio);

    add (lines, c, "name", cart.name);
    // Backslashes become slashes; case is kept, since on this platform two
    // paths that differ in case name two files.
    add (lines, c, "file", platform::withForwardSlashes (cart.filePath));
    add (lines, c, "gainDb", decibels (eff.gainDb));
    add (lines, c, "fadeIn", integer (eff.fadeInMs));
    add (lines, c, "fadeOut", integer (eff.fadeOutMs));

    // A value off neutral (0 dB, 0 ms, 250 ms) implies state 1, a neutral one state 0. With an
    // effective gain of -3 dB and gainState 0 the two disagree, and all three state lines are
    // written even if both fades agree. With gainState 1 and matching fades none is written.
    const int impliedGain = eff.gainDb != 0.0f ? 1 : 0;
    const int impliedFadeIn = eff.fadeInMs != 0 ? 1 : 0;
    const int impliedFadeOut = eff.fadeOutMs != 250 ? 1 : 0;
    const auto& a = cart.audio;
    if ((int) a.gainState != impliedGain || (int) a.fadeInState != impliedFadeIn || (int) a.fadeOutState != impliedFadeOut)
    {
        add (lines, c, "audio.gainS", toText (a.gainState));
        add (lines, c, "audio.fadeInS", toText (a.fadeInState));
        add (lines, c, "audio.fadeOutS", toText (a.fadeOutState));
    }

    add (lines, c, "excl", integer (cart.exclGroup));
    add (lines, c, "colour", colour (cart.colour));
    add (lines, c, "hotkey", cart.hotkey);
    add (lines, c, "midi", integer (cart.midiNote));
    if (cart.midiChannel != 0)
        add (lines, c, "midiCh", integer (cart.midiChannel));
    add (lines, c, "notes", cart.notes);
    add (lines, c, "follow", integer (cart.followAction));
    add (lines, c, "trimStart", integer (cart.trimStartMs));
    add (lines, c, "trimEnd", integer (cart.trimEndMs));
    add (lines, c, "outBus", integer (cart.outputBus));
    add (lines, c, "role", integer (cart.role));
    add (lines, c, "routingMode", integer (cart.routingMode));
    add (lines, c, "cueHp", flag (cart.cueToHeadphones));
    add (lines, c, "norm", flag (cart.normalisationEnabled));

    const auto& pb = cart.playback;
    add (lines, c, "pb.playModeS", toText (pb.playModeState));
    add (lines, c, "pb.playModeV", toText (pb.playModeOverride));
    add (lines, c, "pb.behaviorS", toText (pb.behaviorState));
    add (lines, c, "pb.behaviorV", toText (pb.behaviorOverride));
    add (lines, c, "pb.concurrencyS", toText (pb.concurrencyState));
    add (lines, c, "pb.concurrencyV", toText (pb.concurrencyOverride));

    // An empty id leaves its line out altogether instead of writing an empty value.
    if (cart.mediaAssetId.isNotEmpty())
        add (lines, c, "mediaAssetId", cart.mediaAssetId);
    if (cart.activeHotCueUid.isNotEmpty())
        add (lines, c, "activeHotCueUid", cart.activeHotCueUid);
}
} // namespace

juce::StringArray contentFingerprintLines (const SetModel& model)
{
    juce::StringArray lines;
    // The tag is hashed with the rest, so lines that start with another tag give a different text
    // even for the same content.
    lines.add ("v2");
    add (lines, "set.", "playMode", toText (model.cartDefaults.playMode));
    add (lines, "set.", "behavior", toText (model.cartDefaults.behavior));
    add (lines, "set.", "concurrency", toText (model.cartDefaults.concurrency));
    add (lines, "set.", "outBus", integer (model.routing.outputBus));
    add (lines, "set.", "cueHp", flag (model.routing.cueToHeadphones));

    // The pointers refer to the model's own Banks, so sorting them leaves the model's order
    // untouched; they are valid only while the model is not changed.
    std::vector<const Bank*> banks;
    std::map<int, BankAudioDefaults> audioByBankId; // the first Bank with an id wins
    for (auto& bank : model.banks)
    {
        banks.push_back (&bank);
        audioByBankId.emplace (bank.id, bank.audioDefaults);
    }
    // Stable, so Banks that share an index stay in model order and the same model gives the same
    // lines each time.
    std::stable_sort (banks.begin(), banks.end(), [] (auto* a, auto* b) { return a->index < b->index; });

    for (auto* bank : banks)
    {
        const auto p = "bank." + integer (bank->index) + ".";
        add (lines, p, "id", integer (bank->id));
        add (lines, p, "name", bank->name);
        addBankBody (lines, p, *bank);
    }

    std::vector<const Cart*> carts;
    for (auto& cart : model.carts)
        carts.push_back (cart.get());
    // Pads follow the Bank id, not the Bank index used above: a Bank with index 0 and id 7 comes
    // before one with index 1 and id 3, yet its pads come after that Bank's pads.
    std::stable_sort (carts.begin(), carts.end(), [] (auto* a, auto* b)
                      { return a->bankId != b->bankId ? a->bankId < b->bankId : a->slot < b->slot; });

    for (auto* cart : carts)
    {
        // A pad whose bankId matches no Bank is still written, resolved against
        // default-constructed audio defaults.
        const auto found = audioByBankId.find (cart->bankId);
        const auto bankAudio = found != audioByBankId.end() ? found->second : BankAudioDefaults {};
        const auto c = "cart." + integer (cart->bankId) + "." + integer (cart->slot) + ".";
        add (lines, c, "id", integer (cart->id));
        addCartBody (lines, c, *cart, bankAudio);
    }
    return lines;
}

// The prefixes carry no Bank id or index: slot 4 gives "cart.4." here, but "cart.7.4." in the Set
// lines of a Bank with id 7. Names such as " Jingles " and "jingles" give the same name line,
// while pad names are kept exactly as they are. The Bank's id is used to pick its pads but is not
// written, so a copy of the Bank under another id, with its pads, gives the same lines.
juce::StringArray bankFingerprintLines (const SetModel& model, const Bank& bank)
{
    juce::StringArray lines;
    lines.add ("v2");
    add (lines, "bank.", "name", toLowerCaseInvariant (trimInvariant (bank.name)));
    addBankBody (lines, "bank.", bank);

    std::vector<const Cart*> carts;
    for (auto& cart : model.carts)
        if (cart->bankId == bank.id)
            carts.push_back (cart.get());
    std::stable_sort (carts.begin(), carts.end(), [] (auto* a, auto* b) { return a->slot < b->slot; });

    // The audio defaults come straight from the Bank passed in, with no lookup by id as in the Set
    // lines.
    for (auto* cart : carts)
        addCartBody (lines, "cart." + integer (cart->slot) + ".", *cart, bank.audioDefaults);
    return lines;
}

juce::String fingerprintOfLines (const juce::String& prefix, const juce::StringArray& lines)
{
    // The joined text has no line feed after its last line. It stays in a named local because
    // toRawUTF8 points into the string's own storage. The prefix is put in front of the 64 hex
    // digits and is not hashed itself.
    const auto text = lines.joinIntoString ("\n");
    return prefix + juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
}

} // namespace tarvelo
