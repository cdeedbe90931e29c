#include "ui/chrome/ApplicationLogo.h"

#include <cstring>

namespace tarvelo
{
namespace
{
// A ring stroked round the centre line of a rounded square, open on the
// right where the play sign points out of it.
constexpr const char* titleBarLogoSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" width="256" height="256">
<defs>
<linearGradient id="ring" gradientUnits="userSpaceOnUse" x1="44" y1="54" x2="212" y2="202">
<stop offset="0" stop-color="#F2584D"/><stop offset="1" stop-color="#CE2C2C"/>
</linearGradient>
</defs>
<path fill="none" stroke="url(#ring)" stroke-width="30" d="M177 106 A37 37 0 0 0 140 69 H96 A37 37 0 0 0 59 106 V150 A37 37 0 0 0 96 187 H140 A37 37 0 0 0 177 150"/>
<polygon points="150,100 150,156 198,128" fill="url(#ring)"/>
</svg>)svg";
} // namespace

std::unique_ptr<juce::Drawable> makeApplicationLogo()
{
    return juce::Drawable::createFromImageData (titleBarLogoSvg, std::strlen (titleBarLogoSvg));
}

} // namespace tarvelo
