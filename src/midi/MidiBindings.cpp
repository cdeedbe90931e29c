#include "midi/MidiBindings.h"

#include <algorithm>
#include <climits>

namespace tarvelo
{

juce::String midiCcActionName (int action)
{
    static const char* const names[ccActionCount] = {
        "(no action)",   "Master volume", "Stop cue pads", "Panic",         "Select bank 1",
        "Select bank 2", "Select bank 3", "Select bank 4", "Select bank 5", "Select bank 6",
        "Select bank 7", "Select bank 8", "Phone volume",  "Next bank",     "Previous bank",
        "Deck play / pause", "Deck cue", "Deck stop",      "Deck tempo",    "Deck volume",
    };
    if (action < 0 || action >= ccActionCount)
        return "?";
    return names[action];
}

bool isContinuousCcAction (int action) noexcept
{
    return action == ccMasterVolume || action == ccPhoneVolume || action == ccDeckTempo || action == ccDeckVolume;
}

bool ccActionAcceptsNote (int action) noexcept
{
    return action != ccNoAction && ! isContinuousCcAction (action);
}

int readSaturatingInt (const juce::String& field) noexcept
{
    auto p = field.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    bool saturated = false;
    while (*p >= '0' && *p <= '9')
    {
        if (! saturated)
        {
            value = value * 10 + (*p - '0');
            if (value > static_cast<long long> (INT_MAX) + 1)
                saturated = true;
        }
        ++p;
    }
    if (negative)
        return saturated || value > static_cast<long long> (INT_MAX) + 1 ? INT_MIN : static_cast<int> (-value);
    return saturated || value > INT_MAX ? INT_MAX : static_cast<int> (value);
}

namespace
{
CcBinding normalised (CcBinding b)
{
    if (isContinuousCcAction (b.action) || b.controller >= 0)
        b.note = -1;
    return b;
}
} // namespace

std::vector<CcBinding> parseCcBindings (const juce::String& text)
{
    std::vector<CcBinding> result;
    for (const auto& token : juce::StringArray::fromTokens (text, ";", {}))
    {
        if (token.isEmpty())
            continue;
        const auto fields = juce::StringArray::fromTokens (token, ",", {});
        if (fields.size() < 3)
            continue;
        CcBinding b;
        b.action = readSaturatingInt (fields[0]);
        b.channel = readSaturatingInt (fields[1]);
        b.controller = readSaturatingInt (fields[2]);
        b.note = fields.size() >= 4 ? readSaturatingInt (fields[3]) : -1;
        b = normalised (b);
        if (b.action == ccNoAction || ! b.hasControl())
            continue;
        if (std::any_of (result.begin(), result.end(), [&] (const CcBinding& t) { return t.action == b.action; }))
            continue;
        result.push_back (b);
    }
    return result;
}

juce::String formatCcBindings (const std::vector<CcBinding>& bindings)
{
    juce::String text;
    for (const auto& b : bindings)
        if (b.action != ccNoAction && b.hasControl())
            text << b.action << "," << b.channel << "," << b.controller << "," << b.note << ";";
    return text;
}

void assignCcBinding (std::vector<CcBinding>& bindings, int action, CcBinding binding)
{
    binding.action = action;
    binding = normalised (binding);
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [action] (const CcBinding& b) { return b.action == action; }),
                    bindings.end());
    if (action != ccNoAction && binding.hasControl())
        bindings.push_back (binding);
}

std::set<juce::String> linesToStringSet (const juce::String& text)
{
    std::set<juce::String> names;
    for (const auto& line : juce::StringArray::fromTokens (text.replace ("\r\n", "\n").replace ("\r", "\n"), "\n", {}))
        if (line.isNotEmpty())
            names.insert (line);
    return names;
}

juce::String stringSetToLines (const std::set<juce::String>& names)
{
    juce::StringArray lines;
    for (const auto& n : names)
        lines.add (n);
    return lines.joinIntoString ("\n");
}

} // namespace tarvelo
