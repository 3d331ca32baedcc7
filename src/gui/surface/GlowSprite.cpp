// The curve displays' glow sprite.
#include "gui/surface/GlowSprite.h"

#include <cmath>

namespace sorbel::gui
{
// Computes a square glow image pixel by pixel from the distance to its centre, and returns an
// empty image for a side of 0 or less.
juce::Image makeGlowSprite (int side)
{
    if (side <= 0)
        return {};
    juce::Image sprite (juce::Image::ARGB, side, side, true);
    juce::Image::BitmapData data (sprite, juce::Image::BitmapData::writeOnly);
    const double c = side / 2.0;
    for (int j = 0; j < side; ++j)
    {
        const double y = (j - c) / c;
        for (int k = 0; k < side; ++k)
        {
            const double x = (k - c) / c;
            const double r = std::sqrt ((x * x + y * y) * 0.5);
            // r = 0 skips the division. At side 4, pixel (2, 2) is that centre, while (3, 2) has r
            // of about 0.354, giving v of about 0.017 and alpha 4.
            const double v = r > 0.0 ? juce::jlimit (0.0, 1.0, (1.7 / r - 1.7) * 0.0055) : 1.0;
            const int alpha = (int) std::lround (v * 255.0);
            // Premultiplied white: the colour bytes follow the alpha byte.
            const int colour = alpha == 255 ? 255 : (alpha * 255 + 127) / 256;
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (k, j));
            p->setARGB ((juce::uint8) alpha, (juce::uint8) colour, (juce::uint8) colour, (juce::uint8) colour);
        }
    }
    return sprite;
}
}
