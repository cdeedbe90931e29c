#pragma once

#include "support/ChildProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace tarvelo::test
{

// An Xvfb display of its own for one test process (1920x1080x24). start()
// sets DISPLAY for this process; call it before JUCE opens the display.
// When DISPLAY is already set and TARVELO_TEST_SHARED_DISPLAY is set, the
// existing display is used instead.
class XvfbDisplay final
{
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();

    static bool available();
    bool start (int width = 1920, int height = 1080);
    void stop();
    const std::string& display() const noexcept { return name; }

private:
    ChildProcess process;
    std::string name;
};

// Screenshot of the whole display as PNG.
bool screenshotRoot (const std::string& display, const std::string& pngPath);

// The whole display as an image, read in one request (invalid when it cannot
// be read): for checks that look at the screen often, without a PNG each time.
juce::Image screenImage (const std::string& display);

} // namespace tarvelo::test
