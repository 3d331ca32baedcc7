// The rules of the element families that are numbers and texts rather than pixels: knob geometry
// and ring span, the selected sub-button of a grid, the transform plate, the voice jitter, the
// MIDI badge texts, the host format names and the about screen's geometry.
#pragma once

#include "messages/FFX_Element.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sorbel::gui
{
// A pixel rectangle grown to whole pixels: left and top edges down, right and bottom edges up.
juce::Rectangle<int> outerPixels (juce::Rectangle<float> r);

// A knob is a circle centred on its element, its radius 0.29344 of the element width in pixels.
struct KnobGeometry
{
    juce::Point<float> centre;
    float radius = 0.0f;
    float ring_inner = 0.0f;  // inner circle proportion of the ring: min(1 - 0.22 h, 0.932)
    juce::Rectangle<float> box;
};
KnobGeometry knobGeometry (const FFX_Element& e, int width, int height);

// The needle: a rounded bar along the negative x axis, turned by value * 3π/2 - π/4 about the
// knob's centre (value 0 lower left, 0.5 up, 1 lower right).
juce::Path knobNeedle (const FFX_Element& e, const KnobGeometry& k);

// The ring segment's angles (clockwise from twelve o'clock): a marker of half-width
// 0.03π (1 + glow) around the third value, or a sweep to it from the top (parameter 48 at 1 or
// more) or from the lower left.
juce::Range<float> knobRingSpan (const FFX_Element& e, float glow);

// The pixel rows and columns a knob's layer drawing clears: its box, the press glow's reach left
// and right and a little above, down to the box's bottom.
juce::Rectangle<int> knobClearArea (const KnobGeometry& k, int height);

// The sub-button a grid of n cells selects at value v (0 .. n - 1).
int selectedSubButton (float v, int n);
// Whether a grid of this unit code writes its selected entry's long text.
bool gridShowsEntryText (int unitCode);

// The plate a curve display shows for its math transforms A and B at mix t; none when both are 0.
struct TransformPlate
{
    bool shown = false;
    juce::Colour colour;
    float fade = 0.0f;
    juce::String name;
};
TransformPlate transformPlate (int a, int b, float mix);
// The colour and the short name of one transform id (grey and "?" for ids it does not know).
juce::Colour transformColour (int id);
juce::String transformName (int id);

// The glow of voice point i is moved by this many pixels from the point (each axis within ±2.5),
// the same on every paint.
juce::Point<float> voiceJitter (int i);

// A MIDI map entry's badge: "c/k" for control codes up to 129, "PB/k" for 130, "AF/k" for 131,
// else nothing.
juce::String badgeText (int control, int channel);

// The plug-in format the about screen names for a host format code (" " when unknown).
juce::String formatName (int code);

// Where the about screen's parts go at openness a (open: whether it is opening).
struct AboutGeometry
{
    float s = 0.0f, b = 0.0f, m = 0.0f, t = 0.0f;  // units: W / 2.33, 0.0777 s, 0.1 b, band bottom
    float band_x = 0.0f;                          // left of the title band (W while a <= 0.5)
    float picture_x = 0.0f, picture_y = 0.0f;     // the about picture's top-left corner
    float picture_opacity = 0.0f;
    float box_side = 0.0f, box_x = 0.0f, box_y = 0.0f;
};
AboutGeometry aboutGeometry (float width, float height, float a, bool open);
}
