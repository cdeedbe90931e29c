// SetSettingsFlows: opening the Set Settings dialog with its view.
#include "app/sets/SetSettingsFlows.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "model/SetModel.h"
#include "ui/editor/SetSettingsHostWindow.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{

// Opens the dialog along one of two paths. The open Set's values are already in the model, so its
// view is built and shown in this call. Any other Set first gets a placeholder view, its values
// are read on the worker pool, and takeSetSettingsStartValues later swaps the real pages into the
// same window. Both paths build the pages through makeSetSettingsView.
void SetSettingsFlows::openSetSettingsDialog (const juce::File& setFile)
{
    if (window != nullptr)
    {
        if (sameFile (dialogFile, setFile))
        {
            // A close posted before this reopening must not take the window away: one asked for at
            // generation 4 no longer matches once this makes it 5.
            ++generation;
            window->toFront (true);
            return;
        }
        window.reset();
        dialogFile = juce::File();
    }
    ++generation;

    const auto open = callbacks.openSetFile();
    // With no Set open the callback returns an empty File, which must not count as a match.
    const bool editsOpenSet = open != juce::File() && sameFile (open, setFile);
    const auto name = callbacks.setDisplayNameForFile ? callbacks.setDisplayNameForFile (setFile)
                                                      : setFile.getFileNameWithoutExtension();
    if (editsOpenSet)
    {
        auto& model = services.model;
        SetSettingsStartValues values;
        values.stableSetId = model.stableSetId;
        values.cuePadDefaults = model.cartDefaults;
        values.routing = model.routing;
        values.keyboard = model.keyboard;
        auto view = makeSetSettingsView (setFile, name, values);
        showSetSettingsWindow (setFile, name, std::move (view));
        return;
    }

    // Another Set's values come from its file, read on the worker: a peer
    // holding that file busy must not hold the window up. The window shows
    // that it is reading meanwhile, and the answer lands only in the window
    // that asked for it.
    auto reading = std::make_unique<SetSettingsReadingView>();
    applyThemeColoursToTree (*reading);
    showSetSettingsWindow (setFile, name, std::move (reading));
    // The file alone cannot tell two reads apart: if the window for one Set is closed and opened
    // again, both answers name the same file, but the first carries 1 while the counter is at 2.
    const auto request = ++settingsReadRequest;
    // The job captures copies and a weak reference, never a bare this, and the read is static, so
    // the worker touches no member of the flows. The reference is resolved only back on the
    // message thread.
    settingsFilePool.addJob ([setFile, request, name, safe = juce::WeakReference<SetSettingsFlows> (this)]
    {
        auto values = readSetSettingsStartValues (setFile);
        juce::MessageManager::callAsync ([safe, setFile, request, name, values = std::move (values)]
        {
            if (auto* self = safe.get())
                self->takeSetSettingsStartValues (setFile, request, name, values);
        });
    });
}

SetSettingsFlows::SetSettingsStartValues SetSettingsFlows::readSetSettingsStartValues (const juce::File& setFile)
{
    SetSettingsStartValues values;
    // Another Set starts from these, for whatever cannot be read.
    values.cuePadDefaults = { CartPlayMode::restart, CartBehavior::normal, CartConcurrency::single };
    values.routing.outputBus = 0;
    values.routing.cueToHeadphones = false;

    if (SQLiteSetStore::probeSoftDeleteState (setFile) == 2)
    {
        values.unreadable = true;
        return values;
    }
    juce::String fingerprint, storedName;
    // The result is not checked: a failed identity read adds no failure line. Only the stable id
    // is kept.
    SQLiteSetStore::readSetIdentity (setFile, values.stableSetId, fingerprint, storedName);

    const auto path = setFile.getFullPathName();
    juce::String error;
    if (! SQLiteSetStore::readSetCartDefaultsFromFile (setFile, values.cuePadDefaults, error))
        values.failures.add ("set_settings_dialog.cue_pad_defaults_read_failed " + path + " " + error);
    // Cleared between reads so that a log line never carries the text of an earlier failure. The
    // reads are independent: one that fails still lets the next run.
    error.clear();
    if (! SQLiteSetStore::readOutputRoutingDefaultsFromFile (setFile, values.routing, error))
        values.failures.add ("set_settings_dialog.routing_defaults_read_failed " + path + " " + error);
    error.clear();
    if (! SQLiteSetStore::readKeyboardOverrideFromFile (setFile, values.keyboard, error))
        values.failures.add ("set_settings_dialog.keyboard_override_read_failed " + path + " " + error);
    return values;
}

void SetSettingsFlows::takeSetSettingsStartValues (const juce::File& setFile, std::uint64_t request,
                                                   const juce::String& name, const SetSettingsStartValues& values)
{
    // Closed, or another Set's dialog took its place, before the answer.
    if (request != settingsReadRequest || window == nullptr || ! sameFile (dialogFile, setFile))
        return;
    // Failed reads do not stop the dialog; it opens with the starting values in their place.
    for (const auto& line : values.failures)
        juce::Logger::writeToLog (line);
    if (values.unreadable)
    {
        // Missing or unreadable: offer to take it off the list instead.
        window.reset();
        // The dialog is fully forgotten before the question is asked, so isDialogOpen is already
        // false when the callback runs.
        dialogFile = juce::File();
        if (callbacks.confirmDeleteSetFile)
            callbacks.confirmDeleteSetFile (setFile);
        return;
    }
    auto view = makeSetSettingsView (setFile, name, values);
    // The window takes ownership of the view and deletes the reading view it replaces, which also
    // ends isReadingSetSettings.
    window->setContentOwned (view.release(), true);
    auto* parent = callbacks.dialogParent ? callbacks.dialogParent() : nullptr;
    window->centreAroundComponent (parent, window->getWidth(), window->getHeight());
}

std::unique_ptr<SetSettingsView> SetSettingsFlows::makeSetSettingsView (const juce::File& setFile,
                                                                        const juce::String& name,
                                                                        const SetSettingsStartValues& values)
{
    auto actions = makeSetSettingsActions (setFile, values.stableSetId);
    SetTriggerBinding trigger;
    trigger.stableSetId = values.stableSetId;
    if (callbacks.setTriggerFor)
    {
        trigger = callbacks.setTriggerFor (values.stableSetId);
        // The callback's binding replaces the whole struct, so the id is written again to keep it
        // the one these values were read with.
        trigger.stableSetId = values.stableSetId;
    }
    const auto primary = callbacks.primaryDeviceName ? callbacks.primaryDeviceName() : juce::String ("No device");
    const auto second = callbacks.secondDeviceName ? callbacks.secondDeviceName() : juce::String();
    auto view = std::make_unique<SetSettingsView> (name, values.cuePadDefaults, values.routing, std::move (actions),
                                                   primary, second, values.keyboard, trigger);
    applyThemeColoursToTree (*view);
    return view;
}

bool SetSettingsFlows::isReadingSetSettings() const
{
    // Derived from the content shown instead of a separate flag, so it turns false by itself when
    // the pages arrive or the window goes.
    return window != nullptr && dynamic_cast<SetSettingsReadingView*> (window->getContentComponent()) != nullptr;
}

//==============================================================================
SetSettingsReadingView::SetSettingsReadingView()
{
    message.setText (readingText, juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    styleHintLabel (message);
    addAndMakeVisible (message);
    // The dialog's own size, so the window keeps its place when the pages come.
    setSize (720, 480);
}

void SetSettingsReadingView::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().dialogBackground);
}

void SetSettingsReadingView::resized()
{
    // At 720 by 480 the margin leaves the label 672 by 432.
    message.setBounds (getLocalBounds().reduced (24));
}

} // namespace tarvelo
