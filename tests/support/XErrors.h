#pragma once

namespace tarvelo::test
{

// Makes X protocol errors non-fatal for this test process, as JUCE does for
// a standalone application (a test binary is not one, so Xlib's default
// handler would end the process, e.g. on window-manager atoms that a bare
// Xvfb display does not have).
void tolerateXErrors();

} // namespace tarvelo::test
