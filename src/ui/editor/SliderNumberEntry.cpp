#include "ui/editor/SliderNumberEntry.h"

#include <cmath>

namespace tarvelo
{

std::optional<double> parseSliderNumberText (const juce::String& text, const juce::String& suffix)
{
    auto t = text.trim();
    const auto unit = suffix.trim();
    if (unit.isNotEmpty() && t.endsWithIgnoreCase (unit))
        t = t.dropLastCharacters (unit.length()).trimEnd();

    // An optional sign, then digits with at most one decimal point.
    int i = 0;
    if (t[0] == '+' || t[0] == '-')
        ++i;
    int digits = 0, points = 0;
    for (; i < t.length(); ++i)
    {
        if (juce::CharacterFunctions::isDigit (t[i]))
            ++digits;
        else if (t[i] == '.' && points == 0)
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    const double value = t.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

void keepValueOnTextThatIsNotANumber (juce::Slider& slider)
{
    // The slider owns the function, so the reference never outlives it.
    slider.valueFromTextFunction = [&slider] (const juce::String& text)
    {
        return parseSliderNumberText (text, slider.getTextValueSuffix()).value_or (slider.getValue());
    };
}

} // namespace tarvelo
