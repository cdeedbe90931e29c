#pragma once

#include "app/library/ImportGate.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class PadMediaFlows;
class SetModel;
class SetSession;

// What PadDropFlows lends the runs it starts (PadFileDropImport,
// PadLibraryAssetDrop).
struct PadDropRunServices
{
    SetModel& model;
    SetSession& setSession;
    MediaLibrary& library;
    AppSettingsStore& settings;
    ImportGate& gate;
    ImportProgressBadge& badge;
    PadMediaFlows& padMedia;
};

// The callbacks into the main component those runs use.
struct PadDropRunCallbacks
{
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<void (int bankIndex, int slot)> refreshPad;
    std::function<void()> updateActiveBankHighlight;
};

} // namespace tarvelo
