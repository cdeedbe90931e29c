#pragma once

#include "model/SetRecords.h"
#include "ui/editor/HotCueAccess.h"
#include "ui/editor/CartEditorSeekGesture.h"
#include "ui/editor/TrimSuggestion.h"
#include "ui/editor/WaveformAudio.h"
#include "ui/editor/WaveformPoll.h"
#include "ui/widgets/FooterButton.h"
#include "ui/widgets/NoteBindAccess.h"
#include "ui/widgets/VerticalTabList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class PlaybackCuePage;

// Everything the cue pad editor is given about one pad: the pad itself,
// what it inherits from its Bank and Set, its routing defaults and the
// devices, its shape on the cart wall and its media.
struct CartEditorContext
{
    Cart cart;
    // The pad's fully decoded audio, if it is in memory. Whoever hands it
    // over keeps it alive until the editor's next rebuild (setCart,
    // reloadFromModel) or its deletion, so it is never freed under the
    // waveform.
    WaveformAudio decodedAudio;
    BankCartSettings bankCartSettings;
    SetCartDefaults setCartDefaults;
    BankAudioDefaults bankAudioDefaults;
    int defaultOutputBus = 0;
    bool defaultCueToHeadphones = false;
    juce::String outputDeviceName, auxDeviceName;
    float padAspect = 1.0f;
    juce::String mediaAssetId;
    int mediaDurationMs = 0;
    // The hot cues of the pad's media asset (the Trim page's hot cue pads).
    HotCueAccess hotCues;
};

// The cue pad editor: a tab list of pages on the left, the selected page
// on the right and a footer with Clear Pad, the note, Cancel and Save. It
// never writes the Set: every page edits `working`, Save hands it to
// onApply (or onClearPad when a clear is staged), Cancel throws it away.
// A live routing change is the one thing sent out before Save, and is put
// back by Cancel. Owned by its EditorWindow, which the controller owns;
// message thread only.
class CartEditorComponent final : public juce::Component
{
public:
    static constexpr int editorWidth = 680;
    static constexpr int editorHeight = 496;
    static constexpr int tabListWidth = 140;
    static constexpr int footerHeight = 52;
    static constexpr int tabRowHeight = VerticalTabList::rowHeight;

    using AutoTrimCompletion = std::function<void (TrimSuggestion)>;

    explicit CartEditorComponent (const CartEditorContext& context,
                                  std::function<void (const Cart&, AutoTrimCompletion)> onRequestAutoTrim = {});
    ~CartEditorComponent() override;

    std::function<void (const Cart&)> onApply;
    std::function<void (const Cart&)> onClearPad;
    std::function<bool (const Cart&)> onApplyRoutingLive;
    std::function<void()> onClosed;
    // The Trim page's preview: play/pause, play from the trim start, and
    // the needle or a hot cue moving the preview.
    std::function<void (const Cart&)> onTogglePreview, onRestartPreview;
    std::function<void (const Cart&, double, CartEditorSeekGesture)> onSeekPreview;
    // The controller's key and MIDI binding callbacks, read by the Triggers
    // page at each use. The pages are built with the editor, before the
    // controller hands them over: setNoteBind() stores them and shows the
    // Triggers page's tiles again (MIDI Learn is offered only with a learn).
    NoteBindAccess noteBind;
    void setNoteBind (NoteBindAccess access);

    // Loads another pad (or the same one again): an outstanding live
    // routing change is undone, a staged clear unstaged; the page stays.
    void setCart (const CartEditorContext& context);
    // The pad changed underneath the editor: fields the operator did not
    // touch take the model's values, the rest stay; the model's copy becomes
    // the new baseline.
    void reloadFromModel (const Cart& modelCart, const WaveformAudio& decodedAudio, const juce::String& mediaAssetId,
                          int mediaDurationMs);
    // The pad moved to another Bank, or its Bank's defaults changed.
    void setBankContext (int bankId, const BankAudioDefaults& defaults);
    void setEditingAllowed (bool allowed, const juce::String& notice);
    void setPreviewState (int playerState);
    // Asked every 250 ms (48 times at most) while the Trim page has no
    // samples to draw; answers true once it has handed them over through
    // showResidentAudio. When the 48 asks brought neither samples nor
    // stored peaks of a library asset, the Trim page says "Waveform
    // unavailable."; a pad without an asset keeps "No audio loaded.".
    std::function<bool()> onPollResidentAudio;
    // The pad's decoded audio became resident: the Trim page is built again
    // with it (the owner keeps it alive as for setCart). The other pages
    // stay as they are, with what is being typed in them and the keyboard
    // focus; the Appearance page only learns the length.
    void showResidentAudio (const WaveformAudio& decodedAudio);
    // While the pad's samples are not in memory: its stored peaks (the
    // caller keeps the vectors alive until the next rebuild), or a message
    // on the Trim page's waveform.
    void showStoredPeaks (const WaveformAudio& peaks);
    void showWaveformMessage (const juce::String& text);
    const juce::String& getMediaAssetId() const noexcept { return mediaAssetId; }
    const WaveformPoll& getWaveformPoll() const noexcept { return waveformPoll; }
    WaveformPoll& getWaveformPollForTesting() noexcept { return waveformPoll; }
    // Without a preview player the preview buttons are off and say why.
    void setPreviewAvailable (bool available);
    bool isPreviewAvailable() const noexcept { return previewAvailable; }
    void showPreviewPosition (double seconds);
    PlaybackCuePage* findPlaybackPage() const;
    // Cancel (its button, or Escape): reverts a live routing change, then
    // onClosed.
    void cancelAndClose();
    // Save: onApply, or onClearPad when a clear is staged, then onClosed.
    void save();
    // A live routing change from the Audio page (the running system hears
    // it at once; Cancel puts it back).
    void applyRoutingLive();

    const Cart& getWorkingCart() const noexcept { return working; }
    Cart& getWorkingCartForEditing() noexcept { return working; }
    const Cart& getBaselineCart() const noexcept { return baseline; }
    // The audio the Trim page draws (no samples when none were handed over).
    const WaveformAudio& getShownAudio() const noexcept { return shownAudio; }
    int getSelectedPage() const noexcept { return selectedPage; }
    int getPageCount() const noexcept { return (int) pages.size(); }
    juce::Component* getPage (int index) const;
    const juce::StringArray& getTabNames() const noexcept { return tabNames; }
    void selectPage (int index);
    bool isClearStaged() const noexcept { return clearStaged; }
    void setClearStaged (bool staged);
    bool isEditingAllowed() const noexcept { return editingAllowed; }
    bool isRoutingPending() const noexcept { return routingPending; }
    int getPreviewState() const noexcept { return previewState; }
    juce::Button& getSaveButton() noexcept { return saveButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::Button& getClearPadButton() noexcept { return clearPadButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    // Escape: what Cancel does.
    bool keyPressed (const juce::KeyPress&) override;

    // The tab column.
    using TabList = VerticalTabList;

private:
    void storeContext (const CartEditorContext& context);
    void rebuildPages (const WaveformAudio& decodedAudio);
    std::unique_ptr<PlaybackCuePage> makeTrimPage (const WaveformAudio& audio, double lengthSeconds);
    // After the pages or their audio changed: the waveform poll, while the
    // Trim page has no samples.
    void waitForAudioIfNone (const WaveformAudio& audio);
    void undoLiveRouting();
    void recordSavedRouting();

    Cart working, baseline;
    BankCartSettings bankCartSettings;
    SetCartDefaults setCartDefaults;
    BankAudioDefaults bankAudioDefaults;
    PlaybackCuePage* trimPage = nullptr;
    int defaultOutputBus = 0;
    bool defaultCueToHeadphones = false;
    juce::String outputDeviceName, auxDeviceName;
    float padAspect = 1.0f;
    int savedRoutingMode = 0;
    int savedOutputBus = 0;
    bool savedCueToHeadphones = false;
    bool routingPending = false;
    int previewState = 0;
    bool previewAvailable = true;
    juce::StringArray tabNames;
    std::vector<std::unique_ptr<juce::Component>> pages;
    TabList tabList;
    FooterButton saveButton { FooterButton::primary, "Save" };
    FooterButton cancelButton { FooterButton::cancel, "Cancel" };
    FooterButton clearPadButton { FooterButton::secondary, "Clear Pad" };
    juce::Label noteLabel;
    int selectedPage = 0;
    bool clearStaged = false;
    juce::String mediaAssetId;
    int mediaDurationMs = 0;
    std::function<void (const Cart&, AutoTrimCompletion)> onRequestAutoTrim;
    bool editingAllowed = true;
    juce::String editLockNotice;
    WaveformAudio shownAudio;
    HotCueAccess hotCues;
    WaveformPoll waveformPoll;
    // Stored peaks are on the Trim page (since the last rebuild).
    bool storedPeaksShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CartEditorComponent)
};

} // namespace tarvelo
