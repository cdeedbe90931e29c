#pragma once

namespace tarvelo
{

// Why the Trim page asks the preview to move.
enum class CartEditorSeekGesture : int
{
    needleMoved = 0, // the operator moved the waveform under the needle
    hotCueJump = 1   // a click on a hot cue pad
};

} // namespace tarvelo
