/*
 * Holds the one definition of each shared colour and of the folder id.
 */
#include "app/support/ProgramConstants.h"

namespace tarvelo
{

const juce::Colour jogWheelRimColour { 0xff3a3a3a };
const juce::Colour setTriggerWarningColour { 0xffd4a64a };
const juce::String allMediaFolderId { "::all-files::" };

} // namespace tarvelo
