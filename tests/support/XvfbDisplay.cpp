#include "support/XvfbDisplay.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"

#include <juce_graphics/juce_graphics.h>

#include <png.h>

#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
        {
            const auto* row = pixels.data() + (size_t) y * (size_t) width;
            for (int x = 0; x < width; ++x)
            {
                const auto p = row[x];
                reinterpret_cast<juce::PixelRGB*> (bitmap.getPixelPointer (x, y))
                    ->setARGB (0xff, (juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p);
            }
        }
    }
    return image;
}

namespace
{
// A PNG of an RGB image written for speed: the fastest deflate level and one
// fixed filter. The reviewers' screenshots are whole screens and some tests
// take dozens; JUCE's writer searches every filter at the default level,
// several times slower, for files about a third smaller.
bool writeRgbPngQuickly (const juce::Image& image, const juce::File& file)
{
    std::FILE* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    std::vector<png_byte> row ((size_t) image.getWidth() * 3);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    volatile bool ok = false; // read after libpng's error jump
    if (info != nullptr && setjmp (png_jmpbuf (png)) == 0)
    {
        png_init_io (png, out);
        png_set_compression_level (png, 1);
        png_set_filter (png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_IHDR (png, info, (png_uint_32) image.getWidth(), (png_uint_32) image.getHeight(), 8, PNG_COLOR_TYPE_RGB,
                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info (png, info);
        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto* pixel = reinterpret_cast<const juce::PixelRGB*> (bitmap.getPixelPointer (x, y));
                row[(size_t) x * 3] = pixel->getRed();
                row[(size_t) x * 3 + 1] = pixel->getGreen();
                row[(size_t) x * 3 + 2] = pixel->getBlue();
            }
            png_write_row (png, row.data());
        }
        png_write_end (png, nullptr);
        ok = true;
    }
    png_destroy_write_struct (&png, info != nullptr ? &info : nullptr);
    return std::fclose (out) == 0 && ok;
}
} // namespace

bool screenshotRoot (const std::string& display, const std::string& pngPath)
{
    // Read in this process: a screenshot program started for each picture
    // took seconds of a busy machine, and some tests take dozens.
    const auto image = screenImage (display);
    if (! image.isValid())
        return false;
    const juce::File file (pngPath);
    file.deleteFile();
    return writeRgbPngQuickly (image, file);
}

} // namespace tarvelo::test
