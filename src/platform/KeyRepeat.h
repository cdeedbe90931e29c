#pragma once

namespace tarvelo::platform
{

// Held keys repeat as presses only. By default the X server also sends a
// release before every repeated press, and JUCE tells those apart from a real
// release only when the press is already queued behind it: on a busy machine
// it is not yet, and a held piano pad would stop and start again. With this,
// the server sends the one real release when the key goes up. Applies to
// JUCE's own connection to the display; false when there is no display or the
// server cannot do it. Message thread only.
bool sendKeyReleasesOnlyWhenKeysGoUp();

} // namespace tarvelo::platform
