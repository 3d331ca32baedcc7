// The family rules that are numbers and texts.
#include "gui/surface/SurfaceFamilyRules.h"

#include "gui/surface/SurfaceLabels.h"
#include "modules/wavebank/CurveOperations.h"

#include <algorithm>
#include <cmath>

namespace sorbel::gui
{
namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
}

juce::Rectangle<int> outerPixels (juce::Rectangle<float> r)
{
    const int l = (int) std::floor (r.getX()), t = (int) std::floor (r.getY());
    // The size comes from the rounded edges, not from the rounded width: 10.2 to 20.1 gives left
    // 10 and width 21 - 10 = 11.
    return { l, t, (int) std::ceil (r.getRight()) - l, (int) std::ceil (r.getBottom()) - t };
}

KnobGeometry knobGeometry (const FFX_Element& e, int width, int height)
{
    KnobGeometry k;
    const float W = (float) width, H = (float) height;
    k.centre = { (e.x + 0.5f * e.w) * W, (e.y + 0.5f * e.h) * H };
    // Both axes use the element's width, so the knob stays round whatever the element's height.
    k.radius = 0.262f * 1.12f * e.w * W;
    // The cap of 0.932 applies to elements lower than about 0.309 of the surface; at h = 0.5 the
    // proportion is 0.89.
    k.ring_inner = std::min (1.0f - 0.22f * e.h, 0.932f);
    k.box = { k.centre.x - k.radius, k.centre.y - k.radius, 2.0f * k.radius, 2.0f * k.radius };
    return k;
}

juce::Path knobNeedle (const FFX_Element& e, const KnobGeometry& k)
{
    const float t = (2.0f * e.params[14] + 1.0f) * 0.028f;
    const float s = 0.82f * k.radius;
    const float p12 = e.params[12], p13 = e.params[13];
    juce::Path needle;
    // Built around the origin, because the rotation below turns about it before the move to the
    // centre. With parameters 12 and 13 at 0.9 and 0.4 the bar starts at -0.9 s and is 0.6 s long,
    // ending at -0.3 s.
    needle.addRoundedRectangle (-std::max (p12, p13) * s, -t * s, std::abs (p12 - p13) * 1.2f * s, 2.0f * t * s, t * s);
    const float angle = e.current_in * 1.5f * kPi - 0.25f * kPi;
    needle.applyTransform (juce::AffineTransform::rotation (angle).translated (k.centre));
    return needle;
}

juce::Range<float> knobRingSpan (const FFX_Element& e, float glow)
{
    // The third value runs from -0.75π at 0 through 0 at 0.5 to 0.75π at 1. The needle follows
    // current_in instead, so the two can differ.
    const float display = e.follow_out * 1.5f * kPi - 0.75f * kPi;
    const float p48 = e.params[48];
    // Parameter 48 has to round to at least one hundredth to give a marker: 0.01 does, 0.004 gives
    // a sweep. Type 19 has a marker even at 0.
    const bool marker = p48 < 1.0f && (std::lround (p48 * 100.0f) > 0 || e.type == 19);
    if (marker)
    {
        const float half = (1.0f + glow) * 0.03f * kPi;
        return { display - half, display + half };
    }
    const float start = p48 >= 1.0f ? 0.0f : -0.75f * kPi;
    // A range keeps its ends ordered; the pie segment between them is the same either way.
    return { std::min (start, display), std::max (start, display) };
}

juce::Rectangle<int> knobClearArea (const KnobGeometry& k, int height)
{
    // The side margin scales with the surface height, about 6.4 pixels at 1080, while the one
    // above scales with the radius.
    const float side = 0.00597f * (float) height;
    const int left = (int) std::floor (k.centre.x - k.radius - side);
    const int right = (int) std::ceil (k.centre.x + k.radius + side);
    const int top = (int) std::floor (k.centre.y - k.radius - 0.0336f * k.radius);
    // Down to the box's bottom and a pixel more for its anti-aliased edge: stopping short of it
    // would leave the last sliver of an inactive knob's veil to darken on every redraw.
    const int bottom = (int) std::ceil (k.centre.y + k.radius) + 1;
    return { left, top, right - left, bottom - top };
}

int selectedSubButton (float v, int n)
{
    if (n < 2)
        return 0;
    if (v >= 1.0f)
        return n - 1;
    if (! (v > 0.0f))
        return 0;
    const int s = (int) std::floor ((0.5f / (float) (n - 1) + v) * (float) (n - 1));
    return juce::jlimit (0, n - 1, s);
}

bool gridShowsEntryText (int unitCode)
{
    static constexpr int kCodes[] = { 17, 25, 51, 53, 57, 63, 68, 76, 77, 91, 96, 98, 101, 104, 105, 121, 122, 124, 125, 127,
                                      128, 129, 130 };
    return std::find (std::begin (kCodes), std::end (kCodes), unitCode) != std::end (kCodes);
}

juce::Colour transformColour (int id)
{
    if (id <= 0 || id >= SORBEL_kCurveOperationCount)
        return juce::Colour (0xff888888);
    return getMathTransformColour (id, SORBEL_curve_operations[(size_t) id].family, juce::Colour (0xff888888));
}

juce::String transformName (int id)
{
    // Ids below 1 (other than none) and past the catalogue are unknown: they would index outside it.
    if (id <= 0 || id >= SORBEL_kCurveOperationCount)
        return "?";
    return SORBEL_curve_operations[(size_t) id].code;
}

// Id 0 means no transform. With B alone the plate fades in over the first tenth of the mix, so t =
// 0.05 gives half opacity; with A alone it fades out over the last tenth. With both it stays
// opaque and changes colour and name around the middle.
TransformPlate transformPlate (int a, int b, float mix)
{
    TransformPlate p;
    if (a == 0 && b == 0)
        return p;
    p.shown = true;
    // A mix that is not finite counts as 0, which is fully on A's side.
    const float t = juce::jlimit (0.0f, 1.0f, std::isfinite (mix) ? mix : 0.0f);
    if (a == 0)
    {
        p.colour = transformColour (b);
        p.fade = juce::jlimit (0.0f, 1.0f, t / 0.1f);
        p.name = transformName (b);
    }
    else if (b == 0)
    {
        p.colour = transformColour (a);
        p.fade = juce::jlimit (0.0f, 1.0f, (1.0f - t) / 0.1f);
        p.name = transformName (a);
    }
    else
    {
        // The colours blend between t = 0.45 and 0.55 along a smoothstep: t = 0.475 gives u = 0.25
        // and a share of about 0.156 for B. The name changes at 0.5, where the blend is even.
        const float u = juce::jlimit (0.0f, 1.0f, (t - 0.45f) / 0.1f);
        p.colour = transformColour (a).interpolatedWith (transformColour (b), u * u * (3.0f - 2.0f * u));
        p.fade = 1.0f;
        p.name = transformName (t < 0.5f ? a : b);
    }
    return p;
}

juce::Point<float> voiceJitter (int i)
{
    // Unsigned arithmetic makes the products wrap, and their top 8 bits give 0 to 255. Point 0
    // gets 158 and 133, an offset of about (0.60, 0.11). Without the + 1 it would hash to 0 and
    // land in the corner at (-2.5, -2.5).
    const auto n = (juce::uint32) (i + 1);
    const auto h1 = (float) ((n * 0x9e3779b9u) >> 24);
    const auto h2 = (float) ((n * 0x85ebca6bu) >> 24);
    return { (h1 / 255.0f - 0.5f) * 5.0f, (h2 / 255.0f - 0.5f) * 5.0f };
}

juce::String badgeText (int control, int channel)
{
    if (control >= 0 && control <= 129)
        return juce::String (control) + juce::translate ("/") + juce::String (channel);
    if (control == 130)
        return juce::translate ("PB/") + juce::String (channel);
    if (control == 131)
        return juce::translate ("AF/") + juce::String (channel);
    return {};
}

juce::String formatName (int code)
{
    switch (code)
    {
        case 1: return "VST";
        case 2: return "VST3";
        case 3:
        case 4: return "Audio Unit";
        case 5: return "AAX";
        case 6: return "Standalone";
        case 7: return "Unity";
        default: return " ";
    }
}

AboutGeometry aboutGeometry (float W, float H, float a, bool open)
{
    AboutGeometry g;
    // The height cancels out, leaving W / 2.33; the test avoids a division by zero on an empty
    // surface.
    g.s = H > 0.0f ? (W / H) / 2.33f * H : 0.0f;
    g.b = 0.0777f * g.s;
    g.m = 0.1f * g.b;
    g.t = 0.05f * g.s + 1.1f * g.b;
    // The band stays off the right edge until a passes 0.5, then slides in with a square: a = 0.75
    // gives slide 0.5 and band_x = W / 4, and a = 1 gives 0.
    const float slide = std::min (1.0f, 2.0f * (1.0f - a));
    g.band_x = W * slide * slide;
    g.picture_x = 1.3f * (0.88f * g.b - 0.07f * W * (1.0f - std::sqrt (std::max (0.0f, a))));
    g.picture_y = 1.3f * (0.05f * g.s + g.b - 0.044f * H);
    // Closing fades faster than opening: at a = 0.5 the opacity is 0.5 on the way in and 0.125 on
    // the way out.
    g.picture_opacity = open ? a : a * a * a;
    g.box_side = std::min (256.0f, 0.7f * (H - g.t));
    g.box_x = W - g.box_side - 0.3f * a * g.box_side;
    // Centred in the space below the band. Across, the box starts flush with the right edge at a =
    // 0 and ends 0.3 of its side further in at a = 1.
    g.box_y = g.t + (H - g.t) / 2.0f - g.box_side / 2.0f;
    return g;
}
}
