// The pattern grid's texts and colours kept with the shape store: base-62 numbers, level colours.
#include "shapes/ShapeStore.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// A negative number gives an empty text; 125 is 2 * 62 + 1 and gives cb.
juce::String NIRD_SHAPE_Store::ZEPH_hexafull_to_string (int v)
{
    static constexpr char charset_base62[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (v < 0)
        return {};
    char digits[8]; // 62^6 > 2^31: six digits at most
    int n = 0;
    // The digits come out lowest first and are reversed below; testing at the end lets 0 still
    // give one digit.
    do
    {
        digits[n++] = charset_base62[v % 62];
        v /= 62;
    } while (v > 0);
    juce::String out;
    out.preallocateBytes ((size_t) n);
    while (n > 0)
        out += digits[--n];
    return out;
}

juce::Colour NIRD_SHAPE_Store::ZEPH_get_level_colour (int kind, float alpha)
{
    const juce::Colour base = kind == 1 ? juce::Colour ((juce::uint8) 255, (juce::uint8) 203, (juce::uint8) 107)
                              : kind == 2 ? juce::Colour ((juce::uint8) 190, (juce::uint8) 245, (juce::uint8) 190)
                                          : juce::Colour ((juce::uint8) 181, (juce::uint8) 181, (juce::uint8) 181);
    juce::uint8 a = 255;
    // The negated compare sends NaN to 0 as well. An alpha of 0.5 gives 127.5, rounded to 128.
    if (! (alpha > 0.0f))
        a = 0;
    else if (alpha < 1.0f)
        a = (juce::uint8) std::nearbyint (alpha * 255.0f); // halves to even
    // The alpha is set after the blend, so mixing in white cannot change it.
    return base.interpolatedWith (juce::Colours::white, 0.1f).withAlpha (a);
}
