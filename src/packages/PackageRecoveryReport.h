#pragma once

#include "packages/PackageRecoverySweep.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

// What the operator is told about a start-up sweep: a status line and,
// when files were restored, removed or kept, a dialog listing them.
struct PackageRecoveryReport
{
    bool hasStatus = false;
    juce::String statusMessage;
    bool showDialog = false;
    juce::String dialogTitle;
    juce::String dialogBody;
};

// Composes the texts only; nothing is shown. Empty when another instance
// owned the sweep.
PackageRecoveryReport composePackageRecoveryReport (const PackageRecoverySweepResult& result);

} // namespace tarvelo
