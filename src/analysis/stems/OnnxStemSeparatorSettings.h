#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// What a stem separator is built with (copied by value): the model
// manifest, how it is admitted (1 to 4 one of the known exact candidates,
// any other value the generic manifest rules alone) and the budgets of the
// manifest and model files. The last five values are carried for a
// separator that uses them; nothing reads them today.
struct OnnxStemSeparatorSettings
{
    juce::File manifestFile;
    std::int32_t admissionMode = 0;
    std::int64_t maxManifestBytes = 1048576;
    std::int64_t maxModelBytes = 1073741824;
    std::int64_t reservedLimit1 = 0;
    std::int64_t reservedLimit2 = 0;
    std::int64_t reservedLimit3 = 0;
    std::uint64_t reservedOption1 = 0;
    std::uint64_t reservedOption2 = 0;
};

} // namespace tarvelo
