#include "support/XvfbDisplay.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarvelo::test
{

XvfbDisplay::~XvfbDisplay() { stop(); }

bool XvfbDisplay::available() { return haveProgram ("Xvfb"); }

bool XvfbDisplay::start (int width, int height)
{
    if (std::getenv ("TARVELO_TEST_SHARED_DISPLAY") != nullptr && std::getenv ("DISPLAY") != nullptr)
    {
        name = std::getenv ("DISPLAY");
        return true;
    }
    // Pick a display number no one holds: the lock file decides.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int number = 100 + (int) ((::getpid() * 7 + attempt * 13) % 800);
        const auto lock = "/tmp/.X" + std::to_string (number) + "-lock";
        struct stat st {};
        if (::stat (lock.c_str(), &st) == 0)
            continue;
        const auto displayName = ":" + std::to_string (number);
        const auto screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
        // No server auto-repeat: a key a busy machine holds down for longer
        // than the repeat delay would add presses the test never sent (the
        // tests send repeats themselves where they mean them).
        if (! process.start ({ "Xvfb", displayName, "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-r" }, {},
                             true))
            return false;
        const auto socket = "/tmp/.X11-unix/X" + std::to_string (number);
        // Two test processes may pick the same number at once: the socket
        // then belongs to the one whose server took the lock, and the other
        // server ends. Only a lock naming our server makes the display ours.
        const auto lockedByOurServer = [&]
        {
            char text[32] = {};
            const int fd = ::open (lock.c_str(), O_RDONLY);
            if (fd < 0)
                return false;
            const auto n = ::read (fd, text, sizeof (text) - 1);
            ::close (fd);
            return n > 0 && std::atoi (text) == process.pid();
        };
        for (int i = 0; i < 200; ++i)
        {
            if (::stat (socket.c_str(), &st) == 0 && lockedByOurServer())
            {
                name = displayName;
                ::setenv ("DISPLAY", name.c_str(), 1);
                return true;
            }
            if (! process.isRunning())
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }
        process.kill();
    }
    return false;
}

void XvfbDisplay::stop()
{
    if (process.pid() > 0)
    {
        process.signal (SIGTERM);
        if (process.wait (3000) < 0)
            process.kill();
    }
}

juce::Image screenImage (const std::string& display)
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    if (! screenPixels (display, width, height, pixels))
        return {};
    juce::Image image (juce::Image::RGB, width, height, false);
    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap.setPixelColour (x, y, juce::Colour (pixels[(size_t) y * (size_t) width + (size_t) x]));
    }
    return image;
}

bool screenshotRoot (const std::string& display, const std::string& pngPath)
{
    // Read in this process: a screenshot program started for each picture
    // took seconds of a busy machine, and some tests take dozens.
    const auto image = screenImage (display);
    if (! image.isValid())
        return false;
    const juce::File file (pngPath);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

} // namespace tarvelo::test
