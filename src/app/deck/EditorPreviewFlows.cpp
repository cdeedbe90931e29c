/*
 * Plays the cue pad editor's file on a player that loads in the background, so a start is split in
 * two. Starting records the wish in `request` and its owner in `playback`, both stamped with the
 * current generation, and loads the file if needed; the tick later applies position and play. The
 * sync then shows state and position on the editor, provided pad, file and generation still match.
 * The open editor is asked for anew in the methods that need it, and no pointer to it is kept
 * between calls.
 */
#include "app/deck/EditorPreviewFlows.h"

#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/PlaybackCuePage.h"

namespace tarvelo
{

EditorPreviewFlows::EditorPreviewFlows (std::function<CartEditorComponent*()> openEditor)
    : editor (std::move (openEditor))
{
}

bool EditorPreviewFlows::fileExists (const Cart& cart)
{
    return cart.filePath.isNotEmpty() && juce::File (cart.filePath).existsAsFile();
}

bool EditorPreviewFlows::isEditorsOwnPreview (int cartId, const juce::String& path) const
{
    // False from the moment a start is asked until the tick applies it, because `started` is still
    // unset and `request` pending. The player's own path is compared as well, since it is shared
    // and may have been given another file.
    return previewPlayer != nullptr && playback.cartId >= 0 && playback.started && playback.generation == generation
           && ! request.isPending() && playback.cartId == cartId && playback.filePath == path
           && previewPlayer->getCurrentPath() == path && isLoadedPreviewState (previewPlayer->getState());
}

void EditorPreviewFlows::toggleEditorPreview (const Cart& cart)
{
    if (previewPlayer == nullptr || ! fileExists (cart))
        return;
    if (isEditorsOwnPreview (cart.id, cart.filePath))
    {
        const int state = previewPlayer->getState();
        if (state == IPreviewPlayer::playing)
            previewPlayer->pause();
        else if (state == IPreviewPlayer::paused)
            previewPlayer->play();
        else
            startEditorPreview (cart, toggleStart, 0.0);
    }
    else
    {
        startEditorPreview (cart, toggleStart, 0.0);
    }
    syncEditorPreviewState();
}

void EditorPreviewFlows::playEditorPreviewFromStart (const Cart& cart)
{
    startEditorPreview (cart, fromStart, 0.0);
}

void EditorPreviewFlows::startEditorPreview (const Cart& cart, int mode, double seconds)
{
    if (previewPlayer == nullptr || ! fileExists (cart))
        return;
    // Raised before both records are written, so they carry the same new number and whatever
    // belonged to the previous start no longer matches.
    ++generation;
    playback = { cart.id, cart.filePath, false, generation };

    // A trim start of 1500 ms gives 1.5 s; a negative one counts as 0.
    const double trimStart = std::max (0, cart.trimStartMs) / 1000.0;
    double start = trimStart;
    if (mode == positionOnly)
    {
        // Taken as given here; the tick limits it to the file's length, which may not be known
        // before the load ends.
        start = seconds;
    }
    else if (mode == toggleStart)
    {
        auto* open = editor ? editor() : nullptr;
        // The cursor counts only when the open editor shows this very file and knows its length;
        // otherwise the trim start stands. With 8000 ms of media, a cursor at 9.2 s gives 8.0 s
        // and a negative one gives 0.
        if (open != nullptr && open->getWorkingCart().filePath == cart.filePath)
            if (auto* page = open->findPlaybackPage(); page != nullptr && page->getMediaLengthMs() > 0)
            {
                // The cursor follows playback; one past the end starts at the end.
                const double length = page->getMediaLengthMs() / 1000.0;
                const double cursor = page->getNeedle();
                start = cursor >= 0.0 ? std::min (length, cursor) : 0.0;
            }
    }
    request = { cart.id, cart.filePath, start, mode != positionOnly, generation };

    // A file that is already loaded is reused, except for a restart from the trim start, which
    // loads it again.
    if (mode == fromStart || previewPlayer->getCurrentPath() != cart.filePath
        || ! isLoadedPreviewState (previewPlayer->getState()))
        previewPlayer->load (juce::File (cart.filePath), false);

    // With the file already loaded this applies the start at once; otherwise the request waits for
    // a later tick. The editor must be open on this pad and file by now, or the tick drops the
    // request.
    tickEditorPreview();
    syncEditorPreviewState();
}

// Seeks within the editor's own preview, or lets a hot cue jump load the file at that position. A
// jump does not interrupt a player that is playing something else, and a negative position is
// ignored.
void EditorPreviewFlows::seekEditorPreview (const Cart& cart, double seconds, CartEditorSeekGesture gesture)
{
    if (previewPlayer == nullptr || seconds < 0.0 || cart.filePath.isEmpty())
        return;
    if (isEditorsOwnPreview (cart.id, cart.filePath))
    {
        const double length = previewPlayer->getLengthSeconds();
        if (length > 0.0)
        {
            // The player takes a fraction of the length: 30 s in a file of 120 s is 0.25. An
            // unknown length of 0 was ruled out above, as it would divide by zero.
            previewPlayer->seekToFraction (juce::jlimit (0.0, 1.0, seconds / length));
            syncEditorPreviewState();
        }
        // Returns even when the length is 0, so the editor's own preview is not started over by a
        // seek.
        return;
    }
    // Not previewing this pad: a hot cue jump loads it there, ready to
    // play; moving the needle alone starts nothing.
    if (gesture == CartEditorSeekGesture::hotCueJump && previewPlayer->getState() != IPreviewPlayer::playing)
        startEditorPreview (cart, positionOnly, seconds);
}

void EditorPreviewFlows::tickEditorPreview()
{
    auto* open = editor ? editor() : nullptr;
    const int editorCartId = open != nullptr ? open->getWorkingCart().id : -1;
    const juce::String editorPath = open != nullptr ? open->getWorkingCart().filePath : juce::String();
    if (! request.isPending())
        return;
    // With no editor open the pad id is -1, which no pending request carries, so closing the
    // editor also drops the request here.
    if (request.generation != generation || request.cartId != editorCartId || request.filePath != editorPath
        || previewPlayer == nullptr)
    {
        request.reset();
        return;
    }
    // The player loads in the background: wait until it holds this file.
    if (previewPlayer->getCurrentPath() != request.filePath || ! isLoadedPreviewState (previewPlayer->getState()))
        return;

    // `started` is set and the request cleared before the sync below, as isEditorsOwnPreview needs
    // both; otherwise the editor would show no preview. The copy keeps the position and the play
    // wish past the reset.
    playback.started = true;
    const auto applied = request;
    request.reset();
    const double length = previewPlayer->getLengthSeconds();
    // A start that plays stays just short of the end: 8 s asked in a file of 8 s gives 0.999,
    // about 7.992 s. Without play the very end is allowed.
    const double fraction = length > 0.0 ? juce::jlimit (0.0, applied.play ? 0.999 : 1.0, applied.startSeconds / length)
                                         : 0.0;
    // Positioned before play is called, so playback does not begin at the old position.
    previewPlayer->seekToFraction (fraction);
    syncEditorPreviewState();
    if (applied.play)
        previewPlayer->play();
}

void EditorPreviewFlows::syncEditorPreviewState()
{
    auto* open = editor ? editor() : nullptr;
    if (open == nullptr)
        return;
    const auto& shown = open->getWorkingCart();
    if (playback.cartId == shown.id && playback.filePath != shown.filePath)
    {
        // The pad now plays another file: what was started for the old one
        // is not the editor's any more.
        ++generation;
        playback.reset();
        request.reset();
    }
    int state = 0;
    // Stays negative when the preview is not the editor's, and the position shown is then left
    // alone.
    double position = -1.0;
    if (isEditorsOwnPreview (shown.id, shown.filePath))
    {
        state = previewPlayer->getState();
        position = previewPlayer->getPositionSeconds();
    }
    if (position >= 0.0)
        open->showPreviewPosition (position);
    open->setPreviewState (state);
}

// A started playback of another pad is kept and the generation is not raised, so on return to that
// pad its preview is recognised again if the player still holds the file.
void EditorPreviewFlows::editorRetargeted (int cartId)
{
    if (request.isPending() && request.cartId != cartId)
        request.reset();
    if (playback.cartId >= 0 && playback.cartId != cartId && ! playback.started)
        playback.reset();
    syncEditorPreviewState();
}

void EditorPreviewFlows::clearForCart (int cartId)
{
    // Either record may refer to the pad, and both go together with a new generation. The player
    // itself is not touched.
    if (playback.cartId == cartId || request.cartId == cartId)
    {
        ++generation;
        playback.reset();
        request.reset();
    }
    auto* open = editor ? editor() : nullptr;
    // Done even when nothing was recorded for the pad, so an editor open on it shows the preview
    // stopped.
    if (open != nullptr && open->getWorkingCart().id == cartId)
        open->setPreviewState (IPreviewPlayer::stopped);
}

void EditorPreviewFlows::editorClosed()
{
    // Only while the player still holds the editor's file: a preview the
    // library started since then keeps playing.
    if (previewPlayer != nullptr && playback.cartId >= 0 && playback.filePath.isNotEmpty()
        && previewPlayer->getCurrentPath() == playback.filePath)
        previewPlayer->stop();
    playback.reset();
    request.reset();
}

} // namespace tarvelo
