#include "packages/PackagePlanChecks.h"

namespace tarvelo::packagePlanChecks
{

juce::String textOf (const juce::var& object, const char* key)
{
    const auto value = object[key];
    return value.isString() ? value.toString() : juce::String();
}

bool isReadableFormatVersion (const juce::String& version)
{
    return version.upToFirstOccurrenceOf (".", false, false) == "1";
}

} // namespace tarvelo::packagePlanChecks
