/*
 * Makes and checks the lower-case dashed UUIDs that operations go by.
 */
#include "packages/PackageOperationIds.h"

namespace tarvelo
{

juce::String makeDashedUuid() { return juce::Uuid().toDashedString().toLowerCase(); }

bool isCanonicalDashedUuid (const juce::String& text)
{
    if (text.length() != 36)
        return false;
    for (int i = 0; i < 36; ++i)
    {
        const auto c = text[i];
        // Dashes follow 8, 4, 4 and 4 digits: indices 8, 8+1+4 = 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace tarvelo
