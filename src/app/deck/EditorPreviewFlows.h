#pragma once

#include "audio/engine/IPreviewPlayer.h"
#include "model/SetRecords.h"
#include "ui/editor/CartEditorSeekGesture.h"

#include <functional>

namespace tarvelo
{

class CartEditorComponent;

// The preview the controller started for the cue pad editor: which pad and
// file, whether its pending start was applied, and the generation it
// belongs to.
struct EditorPreviewPlayback
{
    int cartId = -1;
    juce::String filePath;
    bool started = false;
    int generation = 0;

    void reset() { *this = {}; }
};

// A start asked of the preview player and not applied yet: the player
// loads asynchronously, so the position and the play request wait until it
// holds the file.
struct EditorPreviewState
{
    int cartId = -1;
    juce::String filePath;
    double startSeconds = 0.0;
    bool play = false;
    int generation = 0;

    void reset() { *this = {}; }
    bool isPending() const noexcept { return cartId >= 0 && filePath.isNotEmpty(); }
};

// The cue pad editor's preview through the shared preview player: play,
// pause and resume, restart from the trim start, seeks from the waveform
// and hot cues, and the heartbeat's tick and sync that apply a pending
// start once the player holds the file and show the player's state and
// position on the editor. Every start and every invalidation raises the
// generation; a request or playback of an older generation is stale and
// dropped. Without a player (none is built into the program yet) every
// operation does nothing and the editor shows the preview stopped.
//
// Owned by the cue pad editor flows; the player is lent by the main
// component. Message thread only.
class EditorPreviewFlows final
{
public:
    // Start modes of startEditorPreview.
    enum Mode : int
    {
        toggleStart = 0, // from the Trim page's preview cursor
        fromStart = 1,   // from the trim start
        positionOnly = 2 // loaded and positioned, not playing
    };

    // `editor` gives the open editor, or null.
    explicit EditorPreviewFlows (std::function<CartEditorComponent*()> editor);

    void setPlayer (IPreviewPlayer* player) noexcept { previewPlayer = player; }
    IPreviewPlayer* getPlayer() const noexcept { return previewPlayer; }

    void toggleEditorPreview (const Cart& cart);
    void playEditorPreviewFromStart (const Cart& cart);
    void startEditorPreview (const Cart& cart, int mode, double seconds);
    void seekEditorPreview (const Cart& cart, double seconds, CartEditorSeekGesture gesture);
    // Every heartbeat tick while the editor is open, tick first.
    void tickEditorPreview();
    void syncEditorPreviewState();

    // The editor now shows this pad: a request or an unstarted playback of
    // another pad is dropped.
    void editorRetargeted (int cartId);
    // The pad's media changed: whatever refers to it is forgotten.
    void clearForCart (int cartId);
    // The editor closes: its preview stops.
    void editorClosed();

    const EditorPreviewPlayback& getPlayback() const noexcept { return playback; }
    const EditorPreviewState& getRequest() const noexcept { return request; }
    int getGeneration() const noexcept { return generation; }

private:
    bool isEditorsOwnPreview (int cartId, const juce::String& path) const;
    static bool fileExists (const Cart& cart);

    std::function<CartEditorComponent*()> editor;
    IPreviewPlayer* previewPlayer = nullptr;
    EditorPreviewPlayback playback;
    EditorPreviewState request;
    int generation = 0;
};

} // namespace tarvelo
