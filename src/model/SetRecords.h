#pragma once

#include "model/OutputBuses.h"
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvelo
{

//==============================================================================
// Enumerations of the Set records. Every one is stored as a 32-bit integer and
// a field may hold a number outside the listed values (read from a file or a
// package); the text forms below write such numbers as the value-0 text.

enum class CartPlayMode : std::int32_t
{
    restart = 0, // every press restarts from the top
    piano = 1,   // plays while the trigger is held
    toggle = 2   // first press starts, next press stops
};

enum class CartBehavior : std::int32_t
{
    normal = 0, // plays once
    looped = 1  // loops until stopped
};

enum class CartConcurrency : std::int32_t
{
    multi = 0, // plays together with other pads
    single = 1 // starting it stops the other playing pads
};

enum class InheritState : std::int32_t
{
    inherit = 0,
    override = 1
};

// How pads placed in a Bank are coloured automatically. Stored and
// fingerprinted as its number; it has no text form.
enum class AutoColourMode : std::int32_t
{
    off = 0,
    paletteCycle = 1,
    rainbow = 2,
    shadesOfBankColour = 3
};

juce::String toText (CartPlayMode);    // "restart", "piano", "toggle"
juce::String toText (CartBehavior);    // "normal", "looped"
juce::String toText (CartConcurrency); // "multi", "single"
juce::String toText (InheritState);    // "inherit", "override"

// Exact, case-sensitive matches of the texts above; anything else gives no
// value and the reader chooses its own default.
std::optional<CartPlayMode> cartPlayModeFromText (const juce::String&);
std::optional<CartBehavior> cartBehaviorFromText (const juce::String&);
std::optional<CartConcurrency> cartConcurrencyFromText (const juce::String&);
std::optional<InheritState> inheritStateFromText (const juce::String&);

// True only for the override number (1); every other number inherits.
constexpr bool isOverride (InheritState s) noexcept { return s == InheritState::override; }
constexpr bool isOverride (int routingMode) noexcept { return routingMode == 1; }

//==============================================================================
// Output buses: see model/OutputBuses.h.

// Valid ranges of the audio axes.
inline constexpr float minGainDb = -60.0f;
inline constexpr float maxGainDb = 12.0f;
inline constexpr int maxFadeMs = 5000;

//==============================================================================
// Per-axis volume and fades of one cue pad. In a Set file the override field
// of an inheriting axis holds that axis's effective value.
struct CartAudioSettings
{
    InheritState gainState = InheritState::inherit;
    float gainOverrideDb = 0.0f;
    InheritState fadeInState = InheritState::inherit;
    int fadeInOverrideMs = 0;
    InheritState fadeOutState = InheritState::inherit;
    int fadeOutOverrideMs = 250;

    bool operator== (const CartAudioSettings&) const = default;
};

// Per-axis play mode, behaviour and concurrency of one cue pad.
struct CartPlaybackSettings
{
    InheritState playModeState = InheritState::inherit;
    CartPlayMode playModeOverride = CartPlayMode::restart;
    InheritState behaviorState = InheritState::inherit;
    CartBehavior behaviorOverride = CartBehavior::normal;
    InheritState concurrencyState = InheritState::inherit;
    CartConcurrency concurrencyOverride = CartConcurrency::multi;

    bool operator== (const CartPlaybackSettings&) const = default;
};

// What Cart::assignSource did.
struct CartSourceAssignment
{
    bool changed = false;
    bool hotCueCleared = false;
};

// One cue pad of a Set: where it sits, what it plays and how.
struct Cart
{
    int id = -1;       // unique within the Set once the model assigned it
    int bankId = -1;   // Bank::id of the Bank the pad sits in
    int slot = 0;      // grid position from 0; one pad per (bankId, slot)
    juce::String name;
    juce::String filePath;
    juce::String mediaAssetId;
    int sourceRevision = 0; // raised at every source change; never stored
    CartAudioSettings audio;
    CartPlaybackSettings playback;
    int exclGroup = 0;            // 0 none, n > 0 group n
    juce::uint32 colour = 0xFF2E2E33; // ARGB
    int nameFontSize = 0;         // 0..48
    juce::String hotkey;          // key-press text description, empty = none
    int midiNote = -1;            // -1 = none
    int midiChannel = 0;          // 0 any, 1..16
    juce::String notes;
    int followAction = 0;
    int trimStartMs = 0;
    int trimEndMs = -1;           // -1 = to the end of the file
    juce::String activeHotCueUid; // at most 64 characters; empty = trim start
    int routingMode = 0;          // InheritState number
    int outputBus = 0;            // 0..5
    bool cueToHeadphones = false;
    int role = 0;                 // ducking role: 1 ducks 2
    bool analysisValid = false;
    float peakDb = 0.0f;
    float rmsDb = 0.0f;
    float lufsDb = -200.0f;       // -200 = not measured
    float truePeakDb = 0.0f;
    float suggestedGainDb = 0.0f;
    bool normalisationEnabled = true;

    // Points the pad at a file and media asset; clears the active hot cue when
    // it no longer belongs to the source, and raises sourceRevision when
    // anything changed.
    CartSourceAssignment assignSource (const juce::String& path, const juce::String& assetId);
};

//==============================================================================
// A Bank's playback defaults for its pads: the same six fields as
// CartPlaybackSettings. The override field of an inheriting axis holds the
// Set's value.
struct BankCartSettings
{
    InheritState playModeState = InheritState::inherit;
    CartPlayMode playModeOverride = CartPlayMode::restart;
    InheritState behaviorState = InheritState::inherit;
    CartBehavior behaviorOverride = CartBehavior::normal;
    InheritState concurrencyState = InheritState::inherit;
    CartConcurrency concurrencyOverride = CartConcurrency::multi;

    bool operator== (const BankCartSettings&) const = default;
};

// A Bank's audio defaults: concrete values, the root of a pad's audio chain.
struct BankAudioDefaults
{
    float gainDb = 0.0f;
    int fadeInMs = 0;
    int fadeOutMs = 250;

    bool operator== (const BankAudioDefaults&) const = default;
};

// A number that tells one Bank of the running program from every other for
// as long as the program runs: drawn from one process-wide counter when a
// Bank record is made, never reused and never stored. A Bank copied within
// its model keeps it; a new, loaded or replaced Bank has a new one. Unlike
// `id` (repeated across Sets) and `stableBankId` (empty for a new Bank), it
// finds the very Bank a dialog was opened for. Any thread.
std::uint64_t newBankRuntimeToken() noexcept;

// One page of cue pads.
struct Bank
{
    int id = -1;
    int index = 0; // position in the Set, 0..count-1
    juce::String name;
    juce::uint32 colour = 0xFFE23B36;
    int gridRows = 4;
    int gridCols = 6;
    AutoColourMode autoColourMode = AutoColourMode::paletteCycle;
    int autoColourIdx = 0;
    int defaultRoutingMode = 0; // InheritState number
    int defaultOutputBus = 0;   // 0 or 1
    bool defaultCueToHeadphones = false;
    BankCartSettings cartDefaults;
    BankAudioDefaults audioDefaults;
    int midiNote = -1;   // -1 = unbound
    int midiChannel = 0; // 0 omni, 1..16
    int keyboardKey = 0; // key-press code, 0 = unbound
    juce::String stableBankId;
    juce::String bankFingerprint;
    juce::String sourcePackageId;
    juce::String lastFingerprintedAt;
    std::uint64_t runtimeToken = newBankRuntimeToken(); // not stored
};

//==============================================================================
// Set-wide records.
struct SetCartDefaults
{
    CartPlayMode playMode = CartPlayMode::restart;
    CartBehavior behavior = CartBehavior::normal;
    CartConcurrency concurrency = CartConcurrency::single;

    bool operator== (const SetCartDefaults&) const = default;
};

struct SetOutputRoutingDefaults
{
    int outputBus = 0;
    bool cueToHeadphones = false;

    bool operator== (const SetOutputRoutingDefaults&) const = default;
};

// The Set's own hotkey layout ("hotkeys.custom_layout", "hotkeys.pinned").
struct SetKeyboardOverride
{
    juce::String customLayout;
    bool pinned = false;

    bool operator== (const SetKeyboardOverride&) const = default;
};

//==============================================================================
// Default Banks.

// Bank colours: a hue circle in 20 steps; the Bank tabs paint with it too.
inline constexpr std::array<juce::uint32, 20> bankPalette {
    0xFFD95252, 0xFFD97A52, 0xFFD9A252, 0xFFD9CB52, 0xFFBDD952,
    0xFF95D952, 0xFF6DD952, 0xFF52D95F, 0xFF52D988, 0xFF52D9B0,
    0xFF52D9D9, 0xFF52B0D9, 0xFF5288D9, 0xFF525FD9, 0xFF6D52D9,
    0xFF9552D9, 0xFFBD52D9, 0xFFD952CB, 0xFFD952A2, 0xFFD9527A,
};

// Palette entry for a Bank index, repeating every 20 (negative indexes too).
juce::uint32 bankPaletteColour (int bankIndex) noexcept;

// The Bank the model makes for a new Set, an added Bank or a reset Bank:
// initial values, "Bank <index + 1>" and the palette colour of the index.
Bank makeDefaultBank (int index, int id);

//==============================================================================
// Effective playback and routing of a cue pad (the audio chain is in
// EffectiveCartAudio.h).

struct EffectiveCartPlayback
{
    CartPlayMode playMode = CartPlayMode::restart;
    CartBehavior behavior = CartBehavior::normal;
    CartConcurrency concurrency = CartConcurrency::single;

    bool operator== (const EffectiveCartPlayback&) const = default;
};

struct OutputRouting
{
    int outputBus = 0;
    bool cueToHeadphones = false;

    bool operator== (const OutputRouting&) const = default;
};

// First Bank in list order with that id, or null.
const Bank* findBankById (const std::vector<Bank>& banks, int bankId) noexcept;

// Per axis: the pad's override, else the Bank's override, else the Set's
// default. A null Bank falls through to the Set.
EffectiveCartPlayback resolveEffectiveCartPlayback (const Cart&, const Bank* bank,
                                                    const SetCartDefaults&) noexcept;

// Reduces a Set- or Bank-level routing to bus 0 or 1; a pad on the
// headphones bus is never also cued to it.
OutputRouting normaliseRouting (int outputBus, bool cueToHeadphones) noexcept;

// The pad's routing when it overrides, else its Bank's when that overrides,
// else the Set's; the cue flag is dropped on bus 1 and a bus outside 0..5
// becomes 0.
OutputRouting resolveEffectiveCartRouting (const Cart&, const Bank* bank,
                                           const SetOutputRoutingDefaults&) noexcept;

} // namespace tarvelo
