/*
 * Turns a small selector and a float opacity into an ARGB colour. Both functions pick an RGB
 * constant, make it opaque, then replace the alpha through alphaByte, which clamps and rounds: 0.2
 * becomes 51.
 */
#include "gui/shapeeditor/PatternGridColours.h"

namespace
{
juce::uint8 alphaByte (float alpha) noexcept
{
    // Written so that NaN gives 0 too.
    return ! (alpha > 0.0f) ? 0 : alpha >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (alpha * 255.0f);
}
}

juce::Colour ZEPH_get_colour (int kind, float alpha) noexcept
{
    const juce::uint32 rgb = kind == 0 ? 0xaeaeae : kind == 1 ? 0xffc65d : kind == 2 ? 0xb8f4b8 : 0xffffff;
    return juce::Colour (rgb | 0xff000000).withAlpha (alphaByte (alpha));
}

juce::Colour ZEPH_get_level_colour (int level, float alpha) noexcept
{
    const juce::uint32 rgb = level == 1 ? 0xffd07a : level == 2 ? 0xc4f6c4 : 0xbcbcbc;
    return juce::Colour (rgb | 0xff000000).withAlpha (alphaByte (alpha));
}
