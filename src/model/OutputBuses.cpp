/*
 * Gives each output bus its display name, with a range check so that the table is never read
 * outside its entries.
 */
#include "model/OutputBuses.h"

namespace tarvelo
{

juce::String outputBusName (int bus)
{
    static const char* const names[] = { "Master", "Headphones", "Matrix 1", "Matrix 2", "Matrix 3", "Matrix 4" };
    return juce::isPositiveAndBelow (bus, outputBusCount) ? juce::String (names[bus]) : juce::String ("Unknown");
}

} // namespace tarvelo
